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

/** A BLOB value as the service answers it: its bytes in Base64 (a row holds no other object). */
interface BlobAnswer {
  blob: string;
}

function isBlobAnswer(v: unknown): v is BlobAnswer {
  return typeof v === "object" && v !== null && !Array.isArray(v) && typeof (v as BlobAnswer).blob === "string";
}

/** A BLOB's bytes as callers have always seen them: an array of numbers. */
function blobBytes(base64: string): number[] {
  const text = atob(base64);
  const out = new Array<number>(text.length);
  for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
  return out;
}

function withBlobs<T>(rows: T[]): T[] {
  for (const row of rows as Array<Record<string, unknown>>) {
    for (const key of Object.keys(row)) {
      const v = row[key];
      if (isBlobAnswer(v)) row[key] = blobBytes(v.blob);
    }
  }
  return rows;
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

  async select<T = Record<string, unknown>>(query: string, values: SqlValue[] = []): Promise<T[]> {
    return withBlobs(await invokeCommand<T[]>("plugin:sql|select", { db: this.path, query, values }));
  }

  close(): Promise<boolean> {
    return invokeCommand<boolean>("plugin:sql|close", { db: this.path });
  }
}
