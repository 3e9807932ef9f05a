// What the page may open or send to, checked against real folders and links.
#include "app/permissions.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support.hpp"

namespace vexa::app {
namespace {

using ::testing::StartsWith;
using vexa::testing::ScopedEnv;
using vexa::testing::spit;
using vexa::testing::TempDir;
namespace fs = std::filesystem;

// Each allowed path must come back as the one fully resolved path of the file, whatever its
// spelling: "~", "..", "." and links in between are all undone first.
TEST(OpenPath, OnlyPathsThatResolveInsideTheHomeFolder) {
  // root/a/home is the home folder; root/etc, root/a/home2 and root/outside lie beside it.
  TempDir root;
  const fs::path home = root.path() / "a/home";
  spit(home / "docs/readme.txt", "x");
  spit(root.path() / "etc/passwd", "x");
  spit(root.path() / "a/home2/secret.txt", "x");
  spit(root.path() / "outside/secret.txt", "x");
  // The link sits inside home but points outside it, so a path spelled under "~/out-link" resolves
  // outside and has to be refused.
  fs::create_symlink(root.path() / "outside", home / "out-link");
  // A relative link target is taken from the link's own folder, so "~/in-link/readme.txt" lands on
  // home/docs/readme.txt and is allowed.
  fs::create_symlink("docs", home / "in-link");
  // This path is spelled outside home but resolves into it, so it is allowed.
  fs::create_symlink(home, root.path() / "home-link");
  // HOME and the second argument name the same folder, so the expectations hold whichever of the
  // two "~" is taken from.
  ScopedEnv homeEnv("HOME", home.string());

  const std::string readme = (home / "docs/readme.txt").string();
  // Each pair is the path asked for and the resolved path expected back.
  const std::vector<std::pair<std::string, std::string>> allowed = {
      {"~/docs/readme.txt", readme},
      {readme, readme},
      {"~/docs/../docs/./readme.txt", readme},
      {"~/in-link/readme.txt", readme},
      {(root.path() / "home-link/docs/readme.txt").string(), readme},
  };
  for (const auto& [path, resolved] : allowed) {
    SCOPED_TRACE(path);
    const auto result = allow_open_path(path, home.string());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, resolved);
  }
  // The home folder given through a link is resolved too.
  const auto viaLink = allow_open_path("~/docs/readme.txt", (root.path() / "home-link").string());
  ASSERT_TRUE(viaLink) << viaLink.error();

  // "~/../home2/secret.txt" resolves to a folder whose name begins with "home", so only a
  // comparison by whole path components refuses it; "~/out-link" is refused even though the link
  // itself lies inside home.
  for (const std::string& path : {std::string("~/../../etc"), std::string("~/../../etc/passwd"),
                                  std::string("~/out-link/secret.txt"), std::string("~/out-link"),
                                  std::string("~/../home2/secret.txt"), std::string("/etc")}) {
    SCOPED_TRACE(path);
    const auto result = allow_open_path(path, home.string());
    // On success there is no error text to print, so the resolved path is shown instead.
    ASSERT_FALSE(result) << *result;
    EXPECT_THAT(result.error(), StartsWith("Not allowed to open "));
  }
}

// The scheme is matched without regard to case, and only when it opens the string and ends in its
// colon: a leading space, a bare "mailto" or "httpx:" are refused.
TEST(OpenUrl, OnlyMailTelephoneAndWebAddresses) {
  for (const char* url :
       {"mailto:someone@example.com", "MAILTO:x@y", "tel:+4912345", "TeL:1",
        "http://localhost:1420/", "https://example.com/a?b", "HTTPS://EXAMPLE.COM", "hTtP://x"}) {
    EXPECT_TRUE(allow_open_url(url)) << url;
  }
  for (const char* url :
       {"file:///etc/passwd", "FILE:///etc/passwd", "javascript:alert(1)", "JavaScript:alert(1)",
        "vexa://app/index.html", "vscode://file/x", "ftp://x", "data:text/html,x", "/etc/passwd",
        "", " https://example.com", "mailto", "httpx://x"}) {
    const auto status = allow_open_url(url);
    ASSERT_FALSE(status) << url;
    EXPECT_THAT(status.error(), StartsWith("Not allowed to open "));
  }
}

// Only http and https pass here; mail and telephone addresses, which allow_open_url accepts, are
// refused.
TEST(HttpUrl, OnlyWebAddresses) {
  for (const char* url : {"http://127.0.0.1:8080/hook", "HTTPS://example.com/x"}) {
    EXPECT_TRUE(allow_http_url(url)) << url;
  }
  for (const char* url :
       {"mailto:x@y", "tel:1", "file:///etc/passwd", "javascript:x", "ftp://x", ""}) {
    EXPECT_FALSE(allow_http_url(url)) << url;
  }
}

TEST(Nul, AddressesAndPathsThatANulWouldCutShortAreRefused) {
  using namespace std::string_literals;
  TempDir home;
  spit(home.path() / "a", "x");
  // Read as a C string, this path would stop at the NUL and name the existing file "a"; taken
  // whole, it names "a/../b".
  const std::string cut = (home.path() / "a").string() + "\0/../b"s;
  const std::vector<std::pair<std::string, Status>> refusals = {
      {"open_url", allow_open_url("https://example.com\0.evil.test/"s)},
      {"open_url", allow_open_url("mailto:a@b\0"s)},
      {"http_post", allow_http_url("http://127.0.0.1:1/hook\0https://elsewhere/"s)},
      {"open_path", allow_open_path(cut, home.str())
                        ? ok()
                        : Status(Error{allow_open_path(cut, home.str()).error()})},
  };
  for (const auto& [what, status] : refusals) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(status);
    // A NUL is reported as such rather than with the usual "Not allowed to open" message.
    EXPECT_THAT(status.error(), ::testing::HasSubstr("NUL character"));
  }
}

// Names must be non-empty tokens, with no space and no colon; values may hold spaces and tabs, but
// no CR, LF or NUL, any of which would let a value end its own header line and start another.
TEST(Header, TokenNamesAndSingleLineValues) {
  using namespace std::string_literals;
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"Content-Type", "text/plain"}, {"X-Api-Key", "a b\tc"}, {"x_custom.1~", ""}}) {
    EXPECT_TRUE(allow_header(name, value)) << name;
  }
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"", "x"},
                                                        {"Bad Name", "x"},
                                                        {"X:Y", "x"},
                                                        {"X-Ok", "a\r\nX-Injected: 1"},
                                                        {"X-Ok", "a\nb"},
                                                        {"X-Ok", "a\0b"s}}) {
    EXPECT_FALSE(allow_header(name, value)) << name << " / " << value;
  }
}

TEST(OpenPath, TheHomeFolderItselfAndAnyPathUnderTheRootHome) {
  TempDir root;
  const fs::path home = root.path() / "home";
  spit(home / "docs/readme.txt", "x");
  spit(root.path() / "elsewhere/notes.txt", "x");
  ScopedEnv homeEnv("HOME", home.string());
  // The folder, the folder with a trailing slash and "~/." all come back as the folder with no
  // trailing slash.
  for (const std::string& path : {home.string(), home.string() + "/", std::string("~/.")}) {
    SCOPED_TRACE(path);
    const auto result = allow_open_path(path, home.string());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, home.string());
  }
  // With "/" as the home folder, every existing path lies inside it.
  for (const fs::path& path : {root.path() / "elsewhere", root.path() / "elsewhere/notes.txt",
                               fs::path("/"), fs::path("/etc")}) {
    SCOPED_TRACE(path);
    // With "/" as home, an existing absolute path comes back unchanged, e.g. "/etc" as "/etc".
    const auto result = allow_open_path(path.string(), "/");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, path.string());
  }
}

}  // namespace
}  // namespace vexa::app
