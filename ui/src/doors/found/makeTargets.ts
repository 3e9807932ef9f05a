// The targets a Makefile writes plainly, each as "make {target}", read from
// the text alone (make itself never runs): no pattern rules, no special or
// dot targets, no targets made by variables or functions, no file paths.
// Whether a target starts a server is told by its recipe.
import { serverStep } from "./devServers";
import { shellWord, type FoundCommand } from "./foundCommand";

// Lines make reads as directives, never as rules; conditionals leave the rule above in force.
const DIRECTIVE = /^(?:-?include|sinclude|override|export|unexport|private|vpath|undefine)(?:\s|$)/;
const DEFINE = /^(?:(?:override|export|private)\s+)*define(?:\s|$)/;
const CONDITIONAL = /^(?:ifeq|ifneq|ifdef|ifndef|else|endif)(?:\s|$)/;
// "NAME = value" with any of make's assignment operators.
const ASSIGNMENT = /^[^\s:=#]+\s*(?::::=|::=|:=|[?+!]?=)/;
// A plain target: no pattern, variable, function, wildcard, escape or path, and not a dot target.
const PLAIN_TARGET = /^[^.%$()*?[\]\\/][^%$()*?[\]\\/]*$/;

// Physical lines joined where a line ends in an odd number of backslashes.
function logicalLines(text: string): string[] {
  const lines: string[] = [];
  let pending: string | null = null;
  for (const line of text.split(/\r?\n/)) {
    const joined: string = pending === null ? line : `${pending} ${line.trimStart()}`;
    const backslashes = /\\+$/.exec(joined)?.[0].length ?? 0;
    if (backslashes % 2 === 1) pending = joined.slice(0, -1).trimEnd();
    else {
      lines.push(joined);
      pending = null;
    }
  }
  if (pending !== null) lines.push(pending);
  return lines;
}

// Where the rule's ":" or "::" stands: the first outside a variable or
// function reference, and not the start of ":=".
function ruleColon(statement: string): { at: number; length: number } | null {
  let depth = 0;
  for (let at = 0; at < statement.length; at++) {
    const char = statement[at];
    if (char === "(" || char === "{") depth++;
    else if ((char === ")" || char === "}") && depth > 0) depth--;
    else if (char === ":" && depth === 0) {
      const length = statement[at + 1] === ":" ? 2 : 1;
      return statement[at + length] === "=" ? null : { at, length };
    }
  }
  return null;
}

// Words split at white space outside references, so "$(f a b)" stays one.
function targetWords(text: string): string[] {
  const words: string[] = [];
  let depth = 0;
  let word = "";
  for (const char of text) {
    if (char === "(" || char === "{") depth++;
    else if ((char === ")" || char === "}") && depth > 0) depth--;
    if (depth === 0 && /\s/.test(char)) {
      if (word) words.push(word);
      word = "";
    } else word += char;
  }
  if (word) words.push(word);
  return words;
}

// The line up to its first "#" that no backslash escapes.
const withoutComment = (line: string) => line.replace(/(^|[^\\])#.*$/, "$1");

/** The Makefile's plain targets in the order they first appear. */
export function makeTargets(text: string): FoundCommand[] {
  const recipes = new Map<string, string[]>();
  // The recipes that recipe lines are added to: those of the rule above them.
  let current: string[][] | null = null;
  let defining = 0;
  for (const line of logicalLines(text)) {
    if (defining > 0) {
      if (/^\s*endef(?:\s|$)/.test(line)) defining--;
      else if (DEFINE.test(line.trim())) defining++;
      continue;
    }
    if (line.startsWith("\t")) {
      current?.forEach((recipe) => recipe.push(line.slice(1).replace(/^[\s@+-]+/, "")));
      continue;
    }
    const statement = withoutComment(line).trim();
    if (statement === "") continue;
    if (DEFINE.test(statement)) {
      defining = 1;
      current = null;
      continue;
    }
    if (CONDITIONAL.test(statement)) continue;
    if (DIRECTIVE.test(statement) || ASSIGNMENT.test(statement)) {
      current = null;
      continue;
    }
    const colon = ruleColon(statement);
    if (!colon) {
      current = null;
      continue;
    }
    const rest = statement.slice(colon.at + colon.length);
    // "target: VAR = value" sets a variable for the target; it is no rule.
    if (ASSIGNMENT.test(rest.trim())) {
      current = null;
      continue;
    }
    const targets = targetWords(statement.slice(0, colon.at)).filter((target) => PLAIN_TARGET.test(target));
    current = targets.map((target) => {
      let recipe = recipes.get(target);
      if (!recipe) recipes.set(target, (recipe = []));
      return recipe;
    });
    const inline = rest.indexOf(";");
    if (inline >= 0) current.forEach((recipe) => recipe.push(rest.slice(inline + 1).trim()));
  }
  return [...recipes].map(([name, recipe]) => ({
    name,
    cmd: `make ${shellWord(name)}`,
    ...serverStep(recipe.join("\n"), false),
  }));
}
