// Writes a data file of 500 projects with 10 doors each (5,000 doors of
// every kind that has a section on the page) to standard output, for the
// start-up and project-switch benchmarks.
//
//   node bench/big_document.mjs [projects] [doors per project] > doors.json
export function bigDocument(projectCount, doorsPerProject) {
  const document = { version: 1, projects: [], doors: [] };
  for (let p = 0; p < projectCount; p++) {
    const projectId = `project-${p}`;
    document.projects.push({ id: projectId, title: `Project ${p}`, path: `~/code/project-${p}` });
    for (let d = 0; d < doorsPerProject; d++) {
      const base = { id: `door-${p}-${d}`, projectId, title: `Door ${p}.${d}` };
      switch (d % 5) {
        case 0:
          document.doors.push({
            ...base,
            kind: "launch",
            steps: [
              { id: `s-${p}-${d}-1`, kind: "app", app: "vscode" },
              { id: `s-${p}-${d}-2`, kind: "shell", cmd: "npm run dev", background: true, waitPort: 3000 },
              { id: `s-${p}-${d}-3`, kind: "url", url: "http://localhost:3000/" },
            ],
          });
          break;
        case 1:
          document.doors.push({ ...base, kind: "script", file: `~/scripts/job-${d}.mjs`, lastRunAt: 1.7e12 });
          break;
        case 2:
          document.doors.push({ ...base, kind: "flow", url: "http://127.0.0.1:5678/flow/x" });
          break;
        case 3:
          document.doors.push({ ...base, kind: "link", target: `https://example.com/${p}/${d}` });
          break;
        default:
          document.doors.push({ ...base, kind: "note", text: `Note ${d} of project ${p}` });
      }
    }
  }
  return document;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [projects = "500", perProject = "10"] = process.argv.slice(2);
  process.stdout.write(`${JSON.stringify(bigDocument(Number(projects), Number(perProject)), null, 2)}\n`);
}
