// A small HTTP server child for the readiness and process-load benchmarks:
//
//   bench_late_server PORT [LISTEN_DELAY_MS] [READY_DELAY_MS]
//
// Sleeps LISTEN_DELAY_MS, then listens on 127.0.0.1:PORT and answers every
// request with 503 for READY_DELAY_MS more, 200 after that, one request a
// connection. It prints, each on its own line and flushed at once, the wall
// clock in milliseconds since the epoch (with fractions) of these moments:
//
//   listening T   the socket listens (a port wait can see it from here)
//   ready T       from here on a request gets 200
//   answered T    the first 200 answer has been written
//
// It serves until it is killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

// Reads until the end of the request's head, the peer's close, or a second of silence.
void read_head(int fd) {
  timeval limit{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char buffer[4096];
  std::size_t seen = 0;
  char tail[4] = {};
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i, ++seen) {
      std::memmove(tail, tail + 1, 3);
      tail[3] = buffer[i];
      if (seen >= 3 && std::memcmp(tail, "\r\n\r\n", 4) == 0) return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PORT [LISTEN_DELAY_MS] [READY_DELAY_MS]\n", argv[0]);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const long listenDelay = argc > 2 ? std::atol(argv[2]) : 0;
  const long readyDelay = argc > 3 ? std::atol(argv[3]) : 0;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  std::this_thread::sleep_for(std::chrono::milliseconds(listenDelay));
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(server, 64) != 0) {
    std::perror("listen");
    return 1;
  }
  const double listening = now_ms();
  const double ready = listening + static_cast<double>(readyDelay);
  std::printf("listening %.3f\nready %.3f\n", listening, ready);

  bool answered = false;
  for (;;) {
    const int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    read_head(client);
    const bool ok = now_ms() >= ready;
    const char* reply = ok ? "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nok\n"
                           : "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 9\r\n"
                             "Connection: close\r\n\r\nstarting\n";
    const bool written = ::write(client, reply, std::strlen(reply)) > 0;
    if (ok && written && !answered) {
      answered = true;
      std::printf("answered %.3f\n", now_ms());
    }
    ::close(client);
  }
}
