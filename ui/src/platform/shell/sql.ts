// SQLite databases through the desktop shell's SQL service ("sqlite:uploads.db" lives in the
// application-data folder; one connection per database, shared by every window). Statements take
// bound values only. Outside the desktop shell there is no database: load rejects, and callers
// keep their own in-memory fallback (the upload queue has one).
import { invokeCommand } from "./core";

export type SqlValue = string | number | boolean | null | Record<string, unknown> | unknown[];
export interface QueryResult {
  rowsAffected: number;
  lastInsertId: number;
}

export class Database {
  private constructor(readonly path: string) {}

  /** Opens (or joins) the database of a connection name such as "sqlite:uploads.db". */
  static async load(path: string): Promise<Database> {
    const name = await invokeCommand<string>("plugin:sql|load", { db: path });
    return new Database(name);
  }

  execute(query: string, values: SqlValue[] = []): Promise<QueryResult> {
    return invokeCommand<QueryResult>("plugin:sql|execute", { db: this.path, query, values });
  }

  select<T = Record<string, unknown>>(query: string, values: SqlValue[] = []): Promise<T[]> {
    return invokeCommand<T[]>("plugin:sql|select", { db: this.path, query, values });
  }

  close(): Promise<boolean> {
    return invokeCommand<boolean>("plugin:sql|close", { db: this.path });
  }
}
