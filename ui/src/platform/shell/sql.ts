// SQLite databases through the desktop shell's SQL service ("sqlite:uploads.db" lives in the
// application-data folder; one connection per database, shared by every window). Statements take
// bound values only. In a plain browser the same calls run on a small in-memory twin that knows
// the statements of the upload queue (tables, unique indexes, INSERT OR IGNORE, conditional
// UPDATE, DELETE, grouped SELECT with CASE ordering); its rows die with the page.
import { invokeCommand, isDesktopShell } from "./core";

export type SqlValue = string | number | boolean | null | Record<string, unknown> | unknown[];
export interface QueryResult {
  rowsAffected: number;
  lastInsertId: number;
}

export class Database {
  private constructor(
    readonly path: string,
    private readonly twin: MemoryDatabase | null,
  ) {}

  /** Opens (or joins) the database of a connection name such as "sqlite:uploads.db". */
  static async load(path: string): Promise<Database> {
    if (!isDesktopShell()) return new Database(path, MemoryDatabase.open(path));
    const name = await invokeCommand<string>("plugin:sql|load", { db: path });
    return new Database(name, null);
  }

  async execute(query: string, values: SqlValue[] = []): Promise<QueryResult> {
    if (this.twin) return this.twin.execute(query, values);
    return invokeCommand<QueryResult>("plugin:sql|execute", { db: this.path, query, values });
  }

  async select<T = Record<string, unknown>>(query: string, values: SqlValue[] = []): Promise<T[]> {
    if (this.twin) return this.twin.select(query, values) as T[];
    return invokeCommand<T[]>("plugin:sql|select", { db: this.path, query, values });
  }

  async close(): Promise<boolean> {
    if (this.twin) return MemoryDatabase.close(this.path);
    return invokeCommand<boolean>("plugin:sql|close", { db: this.path });
  }
}

// ---------------------------------------------------------------------------------------------
// The in-memory twin

type Value = string | number | null;
type Row = Record<string, Value>;
interface Column {
  name: string;
  notNull: boolean;
  primaryKey: boolean;
  defaultValue: Value;
}
interface Table {
  name: string;
  columns: Column[];
  rows: Array<{ rowid: number; data: Row }>;
  unique: string[][]; // column lists that must be unique together
}

type Expr =
  | { k: "lit"; v: Value }
  | { k: "param"; i: number }
  | { k: "col"; name: string; table?: string }
  | { k: "star" }
  | { k: "un"; op: string; e: Expr }
  | { k: "bin"; op: string; a: Expr; b: Expr }
  | { k: "is"; a: Expr; b: Expr; not: boolean }
  | { k: "in"; e: Expr; list: Expr[]; not: boolean }
  | { k: "fn"; name: string; args: Expr[] }
  | { k: "case"; base: Expr | null; whens: Array<[Expr, Expr]>; else: Expr | null };

const AGGREGATES = new Set(["COUNT", "MAX", "MIN", "SUM", "TOTAL", "AVG"]);

function sqlError(message: string): Error {
  return new Error(`error returned from database: ${message}`);
}

function tokenize(sql: string): string[] {
  const out: string[] = [];
  const re = /\s+|--[^\n]*|'(?:[^']|'')*'|"(?:[^"]|"")*"|\?\d*|\d+(?:\.\d+)?|[A-Za-z_][A-Za-z0-9_]*|<=|>=|<>|!=|==|\|\||[(),.;*=<>+\-/%]/y;
  let m: RegExpExecArray | null;
  while (re.lastIndex < sql.length && (m = re.exec(sql))) {
    const t = m[0];
    if (!/^\s/.test(t) && !t.startsWith("--")) out.push(t);
  }
  if (re.lastIndex < sql.length) throw sqlError(`near "${sql.slice(re.lastIndex, re.lastIndex + 10)}": syntax error`);
  return out;
}

class Parser {
  private pos = 0;
  private nextParam = 0;
  constructor(private readonly t: string[]) {}

  peek(offset = 0): string {
    return this.t[this.pos + offset] ?? "";
  }
  is(word: string, offset = 0): boolean {
    return this.peek(offset).toUpperCase() === word;
  }
  accept(word: string): boolean {
    if (this.is(word)) {
      this.pos++;
      return true;
    }
    return false;
  }
  expect(word: string): void {
    if (!this.accept(word)) throw sqlError(`near "${this.peek()}": syntax error`);
  }
  name(): string {
    const t = this.t[this.pos++] ?? "";
    if (/^"/.test(t)) return t.slice(1, -1).replace(/""/g, '"');
    if (!/^[A-Za-z_]/.test(t)) throw sqlError(`near "${t}": syntax error`);
    return t;
  }
  skipStatement(): void {
    while (this.pos < this.t.length && this.t[this.pos] !== ";") this.pos++;
  }
  done(): boolean {
    while (this.accept(";"));
    return this.pos >= this.t.length;
  }
  list<T>(item: () => T): T[] {
    const out = [item()];
    while (this.accept(",")) out.push(item());
    return out;
  }

  expr(): Expr {
    return this.or();
  }
  private or(): Expr {
    let a = this.and();
    while (this.accept("OR")) a = { k: "bin", op: "OR", a, b: this.and() };
    return a;
  }
  private and(): Expr {
    let a = this.not();
    while (this.accept("AND")) a = { k: "bin", op: "AND", a, b: this.not() };
    return a;
  }
  private not(): Expr {
    if (this.accept("NOT")) return { k: "un", op: "NOT", e: this.not() };
    return this.cmp();
  }
  private cmp(): Expr {
    let a = this.add();
    for (;;) {
      if (this.accept("IS")) {
        const not = this.accept("NOT");
        a = { k: "is", a, b: this.add(), not };
      } else if (this.is("IN") || (this.is("NOT") && this.is("IN", 1))) {
        const not = this.accept("NOT");
        this.expect("IN");
        this.expect("(");
        const list = this.is(")") ? [] : this.list(() => this.expr());
        this.expect(")");
        a = { k: "in", e: a, list, not };
      } else if (["=", "==", "!=", "<>", "<", "<=", ">", ">="].includes(this.peek())) {
        const op = this.t[this.pos++];
        a = { k: "bin", op: op === "==" ? "=" : op === "<>" ? "!=" : op, a, b: this.add() };
      } else {
        return a;
      }
    }
  }
  private add(): Expr {
    let a = this.mul();
    while (["+", "-", "||"].includes(this.peek())) a = { k: "bin", op: this.t[this.pos++], a, b: this.mul() };
    return a;
  }
  private mul(): Expr {
    let a = this.unary();
    while (["*", "/", "%"].includes(this.peek())) a = { k: "bin", op: this.t[this.pos++], a, b: this.unary() };
    return a;
  }
  private unary(): Expr {
    if (this.accept("-")) return { k: "un", op: "-", e: this.unary() };
    return this.primary();
  }
  private primary(): Expr {
    const t = this.peek();
    if (t === "(") {
      this.pos++;
      const e = this.expr();
      this.expect(")");
      return e;
    }
    if (t.startsWith("?")) {
      this.pos++;
      if (t.length > 1) {
        const i = Number(t.slice(1)) - 1;
        this.nextParam = Math.max(this.nextParam, i + 1);
        return { k: "param", i };
      }
      return { k: "param", i: this.nextParam++ };
    }
    if (t.startsWith("'")) {
      this.pos++;
      return { k: "lit", v: t.slice(1, -1).replace(/''/g, "'") };
    }
    if (/^\d/.test(t)) {
      this.pos++;
      return { k: "lit", v: Number(t) };
    }
    if (t === "*") {
      this.pos++;
      return { k: "star" };
    }
    if (this.accept("NULL")) return { k: "lit", v: null };
    if (this.accept("CASE")) {
      const base = this.is("WHEN") ? null : this.expr();
      const whens: Array<[Expr, Expr]> = [];
      while (this.accept("WHEN")) {
        const w = this.expr();
        this.expect("THEN");
        whens.push([w, this.expr()]);
      }
      const otherwise = this.accept("ELSE") ? this.expr() : null;
      this.expect("END");
      return { k: "case", base, whens, else: otherwise };
    }
    const name = this.name();
    if (this.accept("(")) {
      const args = this.is(")") ? [] : this.list(() => this.expr());
      this.expect(")");
      return { k: "fn", name: name.toUpperCase(), args };
    }
    if (this.accept(".")) return { k: "col", table: name, name: this.name() };
    return { k: "col", name };
  }
}

interface Ctx {
  row: Row | null;
  group: Row[] | null;
  params: Value[];
  excluded?: Row;
}

function truthy(v: Value): boolean {
  return v !== null && v !== 0 && v !== "" && !(typeof v === "string" && Number(v) === 0 && v.trim() !== "");
}

function compare(a: Value, b: Value): number {
  if (a === null || b === null) return a === b ? 0 : a === null ? -1 : 1;
  if (typeof a === "number" && typeof b === "number") return a < b ? -1 : a > b ? 1 : 0;
  if (typeof a === "number") return -1; // numbers sort before text, as in SQLite
  if (typeof b === "number") return 1;
  return a < b ? -1 : a > b ? 1 : 0;
}

function lookup(row: Row | null, name: string): Value {
  if (!row) throw sqlError(`no such column: ${name}`);
  const key = Object.keys(row).find((k) => k.toLowerCase() === name.toLowerCase());
  if (key === undefined) throw sqlError(`no such column: ${name}`);
  return row[key];
}

function hasAggregate(e: Expr): boolean {
  switch (e.k) {
    case "fn":
      return AGGREGATES.has(e.name) || e.args.some(hasAggregate);
    case "un":
      return hasAggregate(e.e);
    case "bin":
    case "is":
      return hasAggregate(e.a) || hasAggregate(e.b);
    case "in":
      return hasAggregate(e.e) || e.list.some(hasAggregate);
    case "case":
      return [e.base, e.else, ...e.whens.flat()].some((x) => x !== null && hasAggregate(x));
    default:
      return false;
  }
}

function evaluate(e: Expr, c: Ctx): Value {
  switch (e.k) {
    case "lit":
      return e.v;
    case "param":
      if (e.i >= c.params.length) throw sqlError("not enough values for the statement's parameters");
      return c.params[e.i];
    case "col":
      if (e.table?.toLowerCase() === "excluded" && c.excluded) return lookup(c.excluded, e.name);
      return lookup(c.row, e.name);
    case "star":
      throw sqlError('near "*": syntax error');
    case "un": {
      const v = evaluate(e.e, c);
      if (e.op === "NOT") return v === null ? null : truthy(v) ? 0 : 1;
      return v === null ? null : -Number(v);
    }
    case "is": {
      const same = compare(evaluate(e.a, c), evaluate(e.b, c)) === 0;
      return same !== e.not ? 1 : 0;
    }
    case "in": {
      const v = evaluate(e.e, c);
      if (v === null) return null;
      const found = e.list.some((x) => compare(v, evaluate(x, c)) === 0);
      return found !== e.not ? 1 : 0;
    }
    case "case": {
      const base = e.base ? evaluate(e.base, c) : null;
      for (const [w, then] of e.whens) {
        const hit = e.base ? compare(base, evaluate(w, c)) === 0 && base !== null : truthy(evaluate(w, c));
        if (hit) return evaluate(then, c);
      }
      return e.else ? evaluate(e.else, c) : null;
    }
    case "bin": {
      if (e.op === "AND") {
        const a = evaluate(e.a, c);
        if (a !== null && !truthy(a)) return 0;
        const b = evaluate(e.b, c);
        if (b !== null && !truthy(b)) return 0;
        return a === null || b === null ? null : 1;
      }
      if (e.op === "OR") {
        const a = evaluate(e.a, c);
        if (a !== null && truthy(a)) return 1;
        const b = evaluate(e.b, c);
        if (b !== null && truthy(b)) return 1;
        return a === null || b === null ? null : 0;
      }
      const a = evaluate(e.a, c);
      const b = evaluate(e.b, c);
      if (a === null || b === null) return null;
      switch (e.op) {
        case "=":
          return compare(a, b) === 0 ? 1 : 0;
        case "!=":
          return compare(a, b) !== 0 ? 1 : 0;
        case "<":
          return compare(a, b) < 0 ? 1 : 0;
        case "<=":
          return compare(a, b) <= 0 ? 1 : 0;
        case ">":
          return compare(a, b) > 0 ? 1 : 0;
        case ">=":
          return compare(a, b) >= 0 ? 1 : 0;
        case "||":
          return `${a}${b}`;
        case "+":
          return Number(a) + Number(b);
        case "-":
          return Number(a) - Number(b);
        case "*":
          return Number(a) * Number(b);
        case "/":
          return Number(b) === 0 ? null : Math.trunc(Number(a) / Number(b));
        default:
          return Number(b) === 0 ? null : Number(a) % Number(b);
      }
    }
    case "fn": {
      if (AGGREGATES.has(e.name)) {
        const rows = c.group ?? (c.row ? [c.row] : []);
        if (e.name === "COUNT" && (e.args.length === 0 || e.args[0].k === "star")) return rows.length;
        const vals = rows.map((r) => evaluate(e.args[0], { ...c, row: r, group: null })).filter((v) => v !== null);
        if (e.name === "COUNT") return vals.length;
        if (e.name === "MAX") return vals.length ? vals.reduce((m, v) => (compare(v, m) > 0 ? v : m)) : null;
        if (e.name === "MIN") return vals.length ? vals.reduce((m, v) => (compare(v, m) < 0 ? v : m)) : null;
        const sum = vals.reduce<number>((s, v) => s + Number(v), 0);
        if (e.name === "AVG") return vals.length ? sum / vals.length : null;
        return e.name === "SUM" && !vals.length ? null : sum;
      }
      const args = e.args.map((a) => evaluate(a, c));
      if (e.name === "COALESCE" || e.name === "IFNULL") return args.find((v) => v !== null) ?? null;
      if (e.name === "LOWER") return args[0] === null ? null : String(args[0]).toLowerCase();
      if (e.name === "UPPER") return args[0] === null ? null : String(args[0]).toUpperCase();
      if (e.name === "LENGTH") return args[0] === null ? null : String(args[0]).length;
      throw sqlError(`no such function: ${e.name}`);
    }
  }
}

function toValue(v: SqlValue): Value {
  if (v === null || v === undefined) return null;
  if (typeof v === "boolean") return v ? 1 : 0;
  if (typeof v === "number" || typeof v === "string") return v;
  return JSON.stringify(v);
}

const databases = new Map<string, MemoryDatabase>();

export class MemoryDatabase {
  private tables = new Map<string, Table>();
  private lastRowid = 0;

  static open(path: string): MemoryDatabase {
    let db = databases.get(path);
    if (!db) databases.set(path, (db = new MemoryDatabase()));
    return db;
  }
  static close(path: string): boolean {
    return databases.delete(path);
  }

  private table(name: string): Table {
    const t = this.tables.get(name.toLowerCase());
    if (!t) throw sqlError(`no such table: ${name}`);
    return t;
  }

  execute(query: string, values: SqlValue[]): QueryResult {
    const params = values.map(toValue);
    const p = new Parser(tokenize(query));
    let affected = 0;
    while (!p.done()) affected += this.statement(p, params).affected;
    return { rowsAffected: affected, lastInsertId: this.lastRowid };
  }

  select(query: string, values: SqlValue[]): Row[] {
    const p = new Parser(tokenize(query));
    const out = this.statement(p, values.map(toValue)).rows;
    if (!p.done()) throw sqlError("only one statement may be selected");
    return out;
  }

  private statement(p: Parser, params: Value[]): { affected: number; rows: Row[] } {
    if (p.accept("PRAGMA")) {
      p.skipStatement(); // journal modes and the like mean nothing in memory
      return { affected: 0, rows: [] };
    }
    if (p.accept("CREATE")) return { affected: this.create(p), rows: [] };
    if (p.accept("INSERT")) return { affected: this.insert(p, params), rows: [] };
    if (p.accept("UPDATE")) return { affected: this.update(p, params), rows: [] };
    if (p.accept("DELETE")) return { affected: this.remove(p, params), rows: [] };
    if (p.accept("SELECT")) return { affected: 0, rows: this.query(p, params) };
    throw sqlError(`near "${p.peek()}": syntax error`);
  }

  private create(p: Parser): number {
    const unique = p.accept("UNIQUE");
    if (p.accept("INDEX")) {
      if (p.accept("IF")) {
        p.expect("NOT");
        p.expect("EXISTS");
      }
      p.name();
      p.expect("ON");
      const t = this.table(p.name());
      p.expect("(");
      const cols = p.list(() => p.name());
      p.expect(")");
      if (unique && !t.unique.some((u) => u.join() === cols.join())) t.unique.push(cols);
      return 0;
    }
    p.expect("TABLE");
    const ifNot = p.accept("IF") && (p.expect("NOT"), p.expect("EXISTS"), true);
    const name = p.name();
    const table: Table = { name, columns: [], rows: [], unique: [] };
    p.expect("(");
    do {
      const col: Column = { name: p.name(), notNull: false, primaryKey: false, defaultValue: null };
      while (!p.is(",") && !p.is(")")) {
        if (p.accept("PRIMARY")) {
          p.expect("KEY");
          col.primaryKey = true;
        } else if (p.accept("NOT")) {
          p.expect("NULL");
          col.notNull = true;
        } else if (p.accept("DEFAULT")) {
          const e = p.expr();
          col.defaultValue = evaluate(e, { row: null, group: null, params: [] });
        } else {
          p.name(); // a type name
        }
      }
      if (col.primaryKey) table.unique.push([col.name]);
      table.columns.push(col);
    } while (p.accept(","));
    p.expect(")");
    if (this.tables.has(name.toLowerCase())) {
      if (ifNot) return 0;
      throw sqlError(`table ${name} already exists`);
    }
    this.tables.set(name.toLowerCase(), table);
    return 0;
  }

  private conflict(t: Table, data: Row, except?: Row): { cols: string[]; row: Row } | null {
    for (const cols of t.unique) {
      if (cols.some((c) => data[c] === null)) continue;
      const hit = t.rows.find((r) => r.data !== except && cols.every((c) => compare(r.data[c], data[c]) === 0));
      if (hit) return { cols, row: hit.data };
    }
    return null;
  }

  private check(t: Table, data: Row): void {
    for (const c of t.columns)
      if (c.notNull && data[c.name] === null) throw sqlError(`NOT NULL constraint failed: ${t.name}.${c.name}`);
  }

  private insert(p: Parser, params: Value[]): number {
    let onConflict = "ABORT";
    if (p.accept("OR")) onConflict = p.name().toUpperCase();
    p.expect("INTO");
    const t = this.table(p.name());
    p.expect("(");
    const cols = p.list(() => p.name());
    p.expect(")");
    p.expect("VALUES");
    const tuples = p.list(() => {
      p.expect("(");
      const es = p.list(() => p.expr());
      p.expect(")");
      return es;
    });
    let upsert: { cols: string[]; set: Array<[string, Expr]> | null } | null = null;
    if (p.accept("ON")) {
      p.expect("CONFLICT");
      p.expect("(");
      const target = p.list(() => p.name());
      p.expect(")");
      p.expect("DO");
      if (p.accept("NOTHING")) upsert = { cols: target, set: null };
      else {
        p.expect("UPDATE");
        p.expect("SET");
        upsert = { cols: target, set: p.list(() => [p.name(), (p.expect("="), p.expr())] as [string, Expr]) };
      }
    }
    let affected = 0;
    for (const es of tuples) {
      if (es.length !== cols.length) throw sqlError(`${es.length} values for ${cols.length} columns`);
      const data: Row = {};
      for (const c of t.columns) data[c.name] = c.defaultValue;
      es.forEach((e, i) => {
        const col = t.columns.find((c) => c.name.toLowerCase() === cols[i].toLowerCase());
        if (!col) throw sqlError(`table ${t.name} has no column named ${cols[i]}`);
        data[col.name] = evaluate(e, { row: null, group: null, params });
      });
      this.check(t, data);
      const clash = this.conflict(t, data);
      if (clash) {
        if (upsert) {
          if (upsert.set) {
            const ctx: Ctx = { row: clash.row, group: null, params, excluded: data };
            const next = { ...clash.row };
            for (const [c, e] of upsert.set) next[c] = evaluate(e, ctx);
            Object.assign(clash.row, next);
            affected++;
          }
          continue;
        }
        if (onConflict === "IGNORE") continue;
        if (onConflict === "REPLACE") {
          t.rows = t.rows.filter((r) => r.data !== clash.row);
        } else {
          throw sqlError(`UNIQUE constraint failed: ${clash.cols.map((c) => `${t.name}.${c}`).join(", ")}`);
        }
      }
      t.rows.push({ rowid: ++this.lastRowid, data });
      affected++;
    }
    return affected;
  }

  private where(p: Parser): Expr | null {
    return p.accept("WHERE") ? p.expr() : null;
  }

  private update(p: Parser, params: Value[]): number {
    const t = this.table(p.name());
    p.expect("SET");
    const sets = p.list(() => [p.name(), (p.expect("="), p.expr())] as [string, Expr]);
    const cond = this.where(p);
    let affected = 0;
    for (const r of t.rows) {
      const ctx: Ctx = { row: r.data, group: null, params };
      if (cond && !truthy(evaluate(cond, ctx))) continue;
      const next = { ...r.data };
      for (const [c, e] of sets) {
        const col = t.columns.find((x) => x.name.toLowerCase() === c.toLowerCase());
        if (!col) throw sqlError(`no such column: ${c}`);
        next[col.name] = evaluate(e, ctx);
      }
      this.check(t, next);
      const clash = this.conflict(t, next, r.data);
      if (clash) throw sqlError(`UNIQUE constraint failed: ${clash.cols.map((c) => `${t.name}.${c}`).join(", ")}`);
      r.data = next;
      affected++;
    }
    return affected;
  }

  private remove(p: Parser, params: Value[]): number {
    p.expect("FROM");
    const t = this.table(p.name());
    const cond = this.where(p);
    const before = t.rows.length;
    t.rows = t.rows.filter((r) => cond !== null && !truthy(evaluate(cond, { row: r.data, group: null, params })));
    return before - t.rows.length;
  }

  private query(p: Parser, params: Value[]): Row[] {
    const items = p.list(() => {
      const e = p.expr();
      let alias: string | null = null;
      if (p.accept("AS")) alias = p.name();
      return { e, alias };
    });
    const t = p.accept("FROM") ? this.table(p.name()) : null;
    const cond = this.where(p);
    let groupBy: Expr[] | null = null;
    if (p.accept("GROUP")) {
      p.expect("BY");
      groupBy = p.list(() => p.expr());
    }
    const order: Array<{ e: Expr; desc: boolean }> = [];
    if (p.accept("ORDER")) {
      p.expect("BY");
      order.push(
        ...p.list(() => {
          const e = p.expr();
          const desc = p.accept("DESC");
          if (!desc) p.accept("ASC");
          return { e, desc };
        }),
      );
    }
    let limit = Infinity;
    let offset = 0;
    if (p.accept("LIMIT")) {
      limit = Number(evaluate(p.expr(), { row: null, group: null, params }));
      if (p.accept("OFFSET")) offset = Number(evaluate(p.expr(), { row: null, group: null, params }));
    }

    // GROUP BY may name an output alias (as SQLite allows) where no column has that name.
    const isColumn = (n: string) => !!t?.columns.some((c) => c.name.toLowerCase() === n.toLowerCase());
    groupBy = groupBy?.map((g) => {
      if (g.k !== "col" || g.table || isColumn(g.name)) return g;
      return items.find((i) => i.alias?.toLowerCase() === g.name.toLowerCase())?.e ?? g;
    }) ?? null;
    const source = t ? t.rows.map((r) => r.data) : [{}];
    const rows = source.filter((r) => !cond || truthy(evaluate(cond, { row: r, group: null, params })));
    const aggregate = groupBy !== null || items.some((i) => hasAggregate(i.e));
    let groups: Row[][];
    if (!aggregate) groups = rows.map((r) => [r]);
    else if (!groupBy) groups = [rows];
    else {
      const byKey = new Map<string, Row[]>();
      for (const r of rows) {
        const key = JSON.stringify(groupBy.map((g) => evaluate(g, { row: r, group: null, params })));
        const list = byKey.get(key);
        if (list) list.push(r);
        else byKey.set(key, [r]);
      }
      groups = [...byKey.values()];
    }

    const produced = groups.map((g) => {
      const ctx: Ctx = { row: g[0] ?? null, group: aggregate ? g : null, params };
      const out: Row = {};
      for (const { e, alias } of items) {
        if (e.k === "star") {
          for (const c of t?.columns ?? []) out[c.name] = ctx.row ? ctx.row[c.name] : null;
          continue;
        }
        out[alias ?? (e.k === "col" ? e.name : "expr")] = g.length || aggregate ? evaluate(e, ctx) : null;
      }
      // Sort keys may name an output alias or any column of the row.
      const keys = order.map(({ e }) =>
        e.k === "col" && !e.table && e.name in out && !(ctx.row && e.name in ctx.row) ? out[e.name] : evaluate(e, ctx),
      );
      return { out, keys };
    });
    produced.sort((a, b) => {
      for (let i = 0; i < order.length; i++) {
        const c = compare(a.keys[i], b.keys[i]);
        if (c !== 0) return order[i].desc ? -c : c;
      }
      return 0;
    });
    return produced.slice(offset, offset + limit).map((x) => x.out);
  }
}
