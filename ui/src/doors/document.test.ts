import { afterEach, describe, expect, it, vi } from "vitest";
import {
  LOCAL_DOCUMENT_KEY,
  formatDataDocument,
  parseDataDocument,
  readLocalDocument,
  seedDocument,
  writeLocalDocument,
} from "./document";
import { isKnownDoor, type DataDocument, type Door } from "./model";
import { DEFAULT_FLOW_BUILDER_ADDRESS } from "./scriptFiles";

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("parseDataDocument", () => {
  it("takes the two lists and drops version and other top-level members", () => {
    const doc = parseDataDocument('{"version":1,"extra":true,"projects":[{"id":"a","title":"A"}],"doors":[]}');
    expect(doc).toEqual({ projects: [{ id: "a", title: "A" }], doors: [] });
  });

  it.each([{ version: ',"version":2' }, { version: "" }])(
    "reads a document with version '$version' and writes version 1",
    ({ version }) => {
      const doc = parseDataDocument(`{"projects":[],"doors":[]${version}}`);
      expect(doc).toEqual({ projects: [], doors: [] });
      expect(formatDataDocument(doc)).toBe('{\n  "version": 1,\n  "projects": [],\n  "doors": []\n}\n');
    },
  );

  it.each([
    { label: "projects as an object", text: '{"projects":{},"doors":[]}' },
    { label: "doors missing", text: '{"projects":[]}' },
    { label: "doors as text", text: '{"projects":[],"doors":"[]"}' },
    { label: "projects null", text: '{"projects":null,"doors":[]}' },
    { label: "a top-level list", text: "[[],[]]" },
    { label: "null", text: "null" },
    { label: "a number", text: "42" },
    { label: "text", text: '"doors"' },
  ])("refuses $label with 'missing projects or doors'", ({ text }) => {
    expect(() => parseDataDocument(text)).toThrow(new Error("missing projects or doors"));
  });

  it.each([{ text: "" }, { text: '{"projects":[],' }, { text: "{projects:[]}" }])(
    "refuses $text with the JSON reader's own message",
    ({ text }) => {
      let readerMessage = "";
      try {
        JSON.parse(text);
      } catch (error) {
        readerMessage = (error as Error).message;
      }
      expect(readerMessage).not.toBe("");
      expect(() => parseDataDocument(text)).toThrow(readerMessage);
    },
  );
});

describe("formatDataDocument", () => {
  it("writes version, projects and doors with two-space indentation, text as it is and one final newline", () => {
    const doc: DataDocument = {
      projects: [{ id: "cafe", title: "Café ✓" }],
      doors: [{ id: "n1", projectId: "cafe", kind: "launch", title: "Open", steps: [] }],
    };
    expect(formatDataDocument(doc)).toBe(
      [
        "{",
        '  "version": 1,',
        '  "projects": [',
        "    {",
        '      "id": "cafe",',
        '      "title": "Café ✓"',
        "    }",
        "  ],",
        '  "doors": [',
        "    {",
        '      "id": "n1",',
        '      "projectId": "cafe",',
        '      "kind": "launch",',
        '      "title": "Open",',
        '      "steps": []',
        "    }",
        "  ]",
        "}",
        "",
      ].join("\n"),
    );
  });

  it("leaves out optional members that have no value", () => {
    const door = {
      id: "s",
      projectId: "p",
      kind: "script",
      title: "S",
      file: "a.mjs",
      lastRunAt: undefined,
      retry: undefined,
      webhooks: undefined,
    } as Door;
    const text = formatDataDocument({ projects: [], doors: [door] });
    expect(text).not.toMatch(/lastRunAt|retry|webhooks|null/);
    expect(parseDataDocument(text).doors).toEqual([
      { id: "s", projectId: "p", kind: "script", title: "S", file: "a.mjs" },
    ]);
  });

  it("gives back the same projects and doors when its text is parsed, members it does not know included", () => {
    const doc: DataDocument = {
      projects: [{ id: "a", title: "A", path: "~/a", color: "#f00" }],
      doors: [
        {
          id: "1",
          projectId: "a",
          kind: "flow",
          title: "F",
          url: "https://f.example/",
          lastRunAt: 1700000000000,
          retry: { count: 2, delay: "30s" },
          webhooks: { onComplete: "https://h.example/", headers: { A: "b" } },
          pinned: { at: 2 },
        },
        { id: "2", projectId: "a", kind: "note", title: "N", text: "line 1\nline 2 — ü" },
      ],
    };
    expect(parseDataDocument(formatDataDocument(doc))).toEqual(doc);
  });
});

describe("a hand-edited data file with odd records", () => {
  // Written in the file's own layout, so that reading and writing it again must give the same bytes.
  const text = `{
  "version": 1,
  "projects": [
    {
      "id": "default",
      "title": "IRVO",
      "owner": "me"
    },
    {
      "id": "untitled"
    }
  ],
  "doors": [
    {
      "id": "a",
      "projectId": "default",
      "kind": "link",
      "title": "Docs",
      "target": "https://docs.example/"
    },
    {
      "id": "b",
      "projectId": "default",
      "kind": "bookmark",
      "title": "From a newer version",
      "href": "https://x.example/",
      "tags": [
        "one"
      ]
    },
    {
      "id": "c",
      "projectId": "default",
      "kind": "script",
      "file": "~/no-title.mjs"
    },
    "not a record",
    null,
    {
      "id": "d",
      "projectId": "default",
      "kind": "note",
      "title": "Kept",
      "text": "ünïcødé stays",
      "color": "yellow"
    }
  ]
}
`;

  it("reads and writes back byte for byte", () => {
    expect(formatDataDocument(parseDataDocument(text))).toBe(text);
  });

  it("keeps the good records intact and lets the odd ones be told apart", () => {
    const { projects, doors } = parseDataDocument(text);
    expect(projects).toHaveLength(2);
    expect(doors).toHaveLength(6);
    expect(doors.filter(isKnownDoor)).toEqual([
      { id: "a", projectId: "default", kind: "link", title: "Docs", target: "https://docs.example/" },
      { id: "d", projectId: "default", kind: "note", title: "Kept", text: "ünïcødé stays", color: "yellow" },
    ]);
  });

  it("survives an edit of a good record made the store's way", () => {
    const doc = parseDataDocument(text);
    const doors = doc.doors.map((door) => (isKnownDoor(door) && door.id === "a" ? { ...door, lastRunAt: 5 } : door));
    const again = parseDataDocument(formatDataDocument({ ...doc, doors }));
    expect(again.doors.slice(1)).toEqual(doc.doors.slice(1));
    expect(again.doors[0]).toEqual({ ...doc.doors[0], lastRunAt: 5 });
  });
});

describe("local-storage document", () => {
  const doc: DataDocument = {
    projects: [{ id: "a", title: "A" }],
    doors: [{ id: "t", projectId: "a", kind: "task", title: "T" }],
  };

  it("is written as compact JSON of the two lists and read back", () => {
    writeLocalDocument(doc);
    expect(localStorage.getItem(LOCAL_DOCUMENT_KEY)).toBe(
      '{"projects":[{"id":"a","title":"A"}],"doors":[{"id":"t","projectId":"a","kind":"task","title":"T"}]}',
    );
    expect(readLocalDocument()).toEqual(doc);
  });

  it.each([
    { label: "missing", value: null },
    { label: "not JSON", value: "{projects" },
    { label: "without doors", value: '{"projects":[]}' },
    { label: "with doors that are not a list", value: '{"projects":[],"doors":{}}' },
    { label: "a list", value: "[]" },
    { label: "null", value: "null" },
  ])("is none when the stored value is $label", ({ value }) => {
    if (value !== null) localStorage.setItem(LOCAL_DOCUMENT_KEY, value);
    expect(readLocalDocument()).toBeUndefined();
  });

  it("is none when storage cannot be read, and a failed write is ignored", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("blocked", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(readLocalDocument()).toBeUndefined();
    expect(() => writeLocalDocument(doc)).not.toThrow();
  });
});

describe("seedDocument", () => {
  const seedDoorIds = ["seed-flow", "seed-tevra", "seed-work"];

  it("holds the first-run project and its three doors", () => {
    const { projects, doors } = seedDocument();
    expect(projects).toEqual([{ id: "default", title: "IRVO", description: "Company tools and sites" }]);
    expect(doors.map((door) => door.id)).toEqual(seedDoorIds);
    expect(doors[0]).toEqual({
      id: "seed-flow",
      projectId: "default",
      kind: "flow",
      title: "VEXA/flow builder",
      url: DEFAULT_FLOW_BUILDER_ADDRESS,
    });
    expect(doors[1]).toMatchObject({
      projectId: "default",
      kind: "link",
      target: expect.stringMatching(/^https:\/\//),
    });
    expect(Object.keys(doors[1]!).sort()).toEqual(["id", "kind", "projectId", "target", "title"]);
    expect(doors[2]).toEqual({
      id: "seed-work",
      projectId: "default",
      kind: "link",
      title: "Work folder",
      target: "~/Work",
    });
    expect(doors.every(isKnownDoor)).toBe(true);
  });

  it("builds new records on every call", () => {
    const first = seedDocument();
    first.projects[0]!.title = "changed";
    (first.doors[0] as { url?: string }).url = "changed";
    expect(seedDocument().projects[0]!.title).toBe("IRVO");
    expect(seedDocument().doors[0]).toMatchObject({ url: DEFAULT_FLOW_BUILDER_ADDRESS });
  });

  it("appends the seed project's legacy cards as doors, in list order, and leaves the legacy key alone", () => {
    const cards = JSON.stringify([
      { id: "c1", title: "Ideas", kind: "note", value: "buy milk" },
      { id: "c2", title: "Sync", kind: "workflow", value: "https://f.example/w/1" },
      { id: "c3", title: "Code", kind: "app", value: "~/code/site", app: "vscode" },
      { id: "c4", title: "Editor", kind: "app", value: "~/code/api" },
      { id: "c5", title: "Site", kind: "url", value: "https://site.example" },
      { id: "c6", title: "No kind", value: "~/Downloads" },
      null,
      "a card as text",
      7,
      { id: "c7", title: "Here", kind: "app", value: "" },
      { id: "c8", title: "Blank app", kind: "app", value: "~/b", app: "" },
    ]);
    localStorage.setItem("vexa-home:project-cards:default", cards);
    localStorage.setItem(
      "vexa-home:project-cards:other",
      JSON.stringify([{ id: "x", title: "X", kind: "note", value: "" }]),
    );

    const { doors } = seedDocument();
    expect(doors.map((door) => door.id)).toEqual([...seedDoorIds, "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8"]);
    expect(doors.slice(3)).toEqual([
      { id: "c1", title: "Ideas", projectId: "default", kind: "note", text: "buy milk" },
      { id: "c2", title: "Sync", projectId: "default", kind: "flow", url: "https://f.example/w/1" },
      {
        id: "c3",
        title: "Code",
        projectId: "default",
        kind: "launch",
        steps: [{ id: "c3-1", kind: "app", app: "vscode", path: "~/code/site" }],
      },
      {
        id: "c4",
        title: "Editor",
        projectId: "default",
        kind: "launch",
        steps: [{ id: "c4-1", kind: "app", app: "cursor", path: "~/code/api" }],
      },
      { id: "c5", title: "Site", projectId: "default", kind: "link", target: "https://site.example" },
      { id: "c6", title: "No kind", projectId: "default", kind: "link", target: "~/Downloads" },
      {
        id: "c7",
        title: "Here",
        projectId: "default",
        kind: "launch",
        steps: [{ id: "c7-1", kind: "app", app: "cursor" }],
      },
      {
        id: "c8",
        title: "Blank app",
        projectId: "default",
        kind: "launch",
        steps: [{ id: "c8-1", kind: "app", app: "cursor", path: "~/b" }],
      },
    ]);
    expect(doors.every(isKnownDoor)).toBe(true);
    expect(localStorage.getItem("vexa-home:project-cards:default")).toBe(cards);
  });

  it.each([
    { label: "not JSON", value: "[{" },
    { label: "not a list", value: '{"id":"c1"}' },
  ])("adds no doors for a legacy value that is $label", ({ value }) => {
    localStorage.setItem("vexa-home:project-cards:default", value);
    expect(seedDocument().doors.map((door) => door.id)).toEqual(seedDoorIds);
  });

  it("gives the seeds when storage cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("blocked", "SecurityError");
    });
    expect(seedDocument().doors.map((door) => door.id)).toEqual(seedDoorIds);
  });
});
