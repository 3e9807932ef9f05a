// The MCP server (`vexa-home mcp`) driven over stdio by the official MCP
// client library, against the real window: the handshake with its protocol
// version, the tools and their input schemas, a call of each tool, and
// errors as tool results. The raw framing answers what a client library never
// sends; the server runs without the window's libraries.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { createInterface } from "node:readline";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { LATEST_PROTOCOL_VERSION } from "@modelcontextprotocol/sdk/types.js";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { binary } from "./harness";
import { launchWithDoors, panelText, type ControlWindow } from "./controlFixture";

let w: ControlWindow;
let client: Client;

beforeAll(async () => {
  w = await launchWithDoors();
  client = new Client({ name: "e2e", version: "1.0.0" });
  await client.connect(new StdioClientTransport({ command: binary, args: ["mcp"], env: w.env, stderr: "ignore" }));
}, 60_000);
afterAll(async () => {
  await client?.close();
  await w?.close();
});

async function call(name: string, args: Record<string, unknown> = {}) {
  const result = await client.callTool({ name, arguments: args });
  const content = result.content as Array<{ type: string; text: string }>;
  expect(content.map((c) => c.type)).toEqual(["text"]);
  return { text: content[0]!.text, isError: result.isError === true };
}

describe("the MCP server", { timeout: 90_000 }, () => {
  it("negotiates the protocol version and lists its tools with input schemas", async () => {
    expect(client.getServerVersion()).toMatchObject({ name: "vexa-home", title: "VEXA Home" });
    expect(client.getServerCapabilities()).toMatchObject({ tools: {} });
    const { tools } = await client.listTools();
    expect(tools.map((tool) => [tool.name, tool.inputSchema.required ?? []])).toEqual([
      ["list_doors", []],
      ["run_door", ["door"]],
      ["stop_run", ["target"]],
      ["run_status", []],
      ["read_log", ["target"]],
      ["search_log", ["target", "query"]],
    ]);
    expect(tools.find((tool) => tool.name === "run_door")!.inputSchema.properties).toMatchObject({
      wait: { enum: ["none", "ready", "end"] },
    });
  });

  it("lists doors, runs one to its end, and reads and searches its log", async () => {
    const doors = await call("list_doors");
    expect(doors.text).toMatch(/\nShop +Break +launch +idle +break\n/);
    const ran = await call("run_door", { door: "Shop/Break", wait: "end" });
    expect(ran.isError).toBe(false);
    expect(ran.text).toMatch(
      /^Started Break \(run [0-9a-f-]{36}\)\.\nBreak \(Shop\) · run [0-9a-f-]{36} · failed after \d+\.\ds: echo oops; exit 3: exit 3\n/,
    );
    expect(ran.text).toContain("Last lines:\n1: $ echo oops; exit 3\n2: oops\n3: \u2717 exit 3\n");
    await expect.poll(() => panelText(w.app), { timeout: 10_000 }).toContain("started by an agent");
    expect((await call("read_log", { target: "Break", lines: 1 })).text).toMatch(
      /\nLines 3 to 3 of 3:\n3: \u2717 exit 3\n$/,
    );
    expect((await call("read_log", { target: "Break", from: 2, lines: 1 })).text).toMatch(
      /\nLines 2 to 2 of 3:\n2: oops\n$/,
    );
    expect((await call("search_log", { target: "Break", query: "^o", regex: true })).text).toMatch(
      /\n1 line matches:\n2: oops\n$/,
    );
    expect((await call("search_log", { target: "Break", query: "OOPS", caseSensitive: true })).text).toMatch(
      /\nNo line matches\.$/,
    );
  });

  it("waits for a service to be ready, tells its port, and stops it", async () => {
    const ran = await call("run_door", { door: "serve", wait: "ready", timeoutSeconds: 30 });
    expect(ran.text).toContain(`· running for`);
    expect(ran.text).toContain(`listening on ${w.port}`);
    await expect
      .poll(async () => (await call("run_status", { target: "Serve" })).text, { timeout: 10_000 })
      .toContain(`ports ${w.port}`);
    expect((await call("run_status")).text).toMatch(/^Serve \(Shop\) · run /);
    const stopped = await call("stop_run", { target: "Serve" });
    expect(stopped).toMatchObject({ isError: false, text: expect.stringMatching(/^Stopped Serve \(run /) });
    expect((await call("run_status")).text).toBe("Nothing is running.");
  });

  it.each([
    {
      label: "a name two doors share",
      name: "run_door",
      args: { door: "Say hello" },
      text: '"Say hello" names 2 doors: name one as Project/Title or by its id\nDoors it could mean:\n  Shop/Say hello  (hello)\n  Blog/Say hello  (blog-hello)',
    },
    { label: "a missing argument", name: "read_log", args: {}, text: 'Invalid arguments: "target" is required' },
    {
      label: "a wrong type",
      name: "run_door",
      args: { door: "Break", wait: 5 },
      text: 'Invalid arguments: "wait" must be a non-empty string',
    },
    {
      label: "a door that runs nothing",
      name: "run_door",
      args: { door: "Idea" },
      text: '"Idea" is a Note door: only project openers, scripts and flows run from outside',
    },
    {
      label: "a bad pattern",
      name: "search_log",
      args: { target: "Break", query: "(", regex: true },
      text: expect.stringMatching(/^Invalid regular expression: /),
    },
  ])("answers $label with an error result", async ({ name, args, text }) => {
    expect(await call(name, args)).toEqual({ isError: true, text });
  });

  it("answers bad JSON, unknown methods and pings, and ignores notifications, over raw stdio", async () => {
    const server = spawn(binary, ["mcp"], { env: w.env, stdio: ["pipe", "pipe", "ignore"] });
    const lines = createInterface({ input: server.stdout! })[Symbol.asyncIterator]();
    const send = (text: string) => server.stdin!.write(`${text}\n`);
    const next = async () => JSON.parse((await lines.next()).value as string);
    send("{not json");
    expect(await next()).toEqual({ jsonrpc: "2.0", id: null, error: { code: -32700, message: "Parse error" } });
    // The server is the same binary without the window's libraries loaded,
    // and with its C++ runtime linked in, so that a start maps the C library alone.
    const maps = readFileSync(`/proc/${server.pid}/maps`, "utf8");
    expect(maps).toContain("vexa-home");
    expect(maps).not.toMatch(/libwebkit2gtk|libgtk-3|libvexa-home-window|libstdc\+\+/);
    send(
      JSON.stringify({
        jsonrpc: "2.0",
        id: 1,
        method: "initialize",
        params: { protocolVersion: "1999-01-01", capabilities: {}, clientInfo: { name: "x", version: "1" } },
      }),
    );
    expect((await next()).result.protocolVersion).toBe(LATEST_PROTOCOL_VERSION);
    send(JSON.stringify({ jsonrpc: "2.0", method: "notifications/initialized" }));
    send(JSON.stringify({ jsonrpc: "2.0", id: "a", method: "resources/list" }));
    expect(await next()).toMatchObject({ id: "a", error: { code: -32601 } });
    send(JSON.stringify({ jsonrpc: "2.0", id: 2, method: "tools/call", params: { name: "rm", arguments: {} } }));
    expect(await next()).toMatchObject({ id: 2, error: { code: -32602, message: "Unknown tool: rm" } });
    send(JSON.stringify({ jsonrpc: "2.0", id: 3, method: "ping" }));
    expect(await next()).toEqual({ jsonrpc: "2.0", id: 3, result: {} });
    server.stdin!.end();
    await new Promise((done) => server.once("exit", done));
    expect(server.exitCode).toBe(0);
  });
});
