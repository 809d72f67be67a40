import { act, render, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import { getApiCredentials, setApiCredentials } from "../api/request";
import { resetApiTierForTests } from "../api/tiers";
import { reloadDiagnostics } from "../diagnostics";
import { AuthProvider, useAuth, type AuthContextValue } from "./AuthProvider";
import { SESSION_SECRET_KEY, SESSION_STORAGE_KEY } from "./session";

const KEY = SESSION_STORAGE_KEY;
const mk = (token: string, name = "Ana") => ({
  token,
  user: { id: 1, name, email: "ana@x.test" },
  tenant: { id: 9, name: "Estúdio" },
});
const data = (token: string) => ({
  access_token: token,
  user: { id: 2, name: "Bia" },
  tenant: { id: 9, name: "Estúdio" },
});

let shell: FakeShell;
let secrets: Map<string, string>;
let failSet: boolean;
let failGet: boolean;
let failDelete: boolean;
let meReply: { status: number; body: unknown } | "hang";
const realFetch = window.fetch;

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  reloadDiagnostics();
  resetApiTierForTests();
  setApiCredentials(null);
  shell = installFakeShell();
  secrets = new Map();
  failSet = failGet = failDelete = false;
  shell.commands.set("secret_get", (a) => {
    if (failGet) throw "Falha ao ler o segredo";
    return secrets.get(String(a.key)) ?? null;
  });
  shell.commands.set("secret_set", (a) => {
    if (failSet) throw "Falha ao gravar o segredo";
    secrets.set(String(a.key), String(a.value));
    return null;
  });
  shell.commands.set("secret_delete", (a) => {
    if (failDelete) throw "Falha ao apagar o segredo";
    secrets.delete(String(a.key));
    return null;
  });
  meReply = { status: 200, body: { data: { user: { name: "Ana Atualizada", avatar_url: "/a.png" } } } };
  window.fetch = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = String(input);
    if (url.endsWith("/api/membership/auth/me")) {
      if (meReply === "hang") return new Promise<Response>(() => {});
      const r = meReply;
      return {
        ok: r.status < 300,
        status: r.status,
        statusText: "",
        text: async () => JSON.stringify(r.body),
      } as Response;
    }
    if (url.endsWith("/api/membership/auth/login")) {
      const body = JSON.parse(String(init.body));
      const ok = body.password === "certa";
      return {
        ok,
        status: ok ? 200 : 401,
        statusText: "",
        text: async () => JSON.stringify(ok ? { data: data("novo") } : { message: "E-mail ou senha inválidos." }),
      } as Response;
    }
    throw new TypeError("Failed to fetch");
  }) as typeof window.fetch;
});
afterEach(() => {
  shell.uninstall();
  window.fetch = realFetch;
  vi.restoreAllMocks();
});

async function mount() {
  const ref: { current: AuthContextValue | null } = { current: null };
  function Probe() {
    ref.current = useAuth();
    return null;
  }
  const view = render(
    <AuthProvider>
      <Probe />
    </AuthProvider>,
  );
  await waitFor(() => expect(ref.current?.loading).toBe(false));
  return { auth: () => ref.current!, view };
}

describe("restore", () => {
  // [session storage, secret, legacy, token restored (null: none)]
  const table: Array<[string, string | null, string | null, string | null, string | null]> = [
    ["nothing stored", null, null, null, null],
    ["the secret alone", null, JSON.stringify(mk("k")), null, "k"],
    ["session storage beats the secret", JSON.stringify(mk("s")), JSON.stringify(mk("k")), null, "s"],
    ["the secret beats the legacy copy", null, JSON.stringify(mk("k")), JSON.stringify(mk("l")), "k"],
    ["unparsable JSON in the winning store", "{nope", JSON.stringify(mk("k")), null, null],
    ["a stored null", null, "null", null, null],
  ];
  it.each(table)("%s", async (_name, s, k, l, token) => {
    if (s !== null) sessionStorage.setItem(KEY, s);
    if (k !== null) secrets.set(SESSION_SECRET_KEY, k);
    if (l !== null) localStorage.setItem(KEY, l);
    const { auth } = await mount();
    expect(auth().session?.token ?? null).toBe(token);
    expect(getApiCredentials()).toEqual(token ? { token, tenantId: 9 } : null);
    // the clear-text copy of older versions never stays
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it("a legacy copy alone moves into the credential store", async () => {
    localStorage.setItem(KEY, JSON.stringify(mk("l")));
    const { auth } = await mount();
    expect(auth().session?.token).toBe("l");
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(JSON.parse(secrets.get(SESSION_SECRET_KEY)!).token).toBe("l");
    expect(sessionStorage.getItem(KEY)).toBeNull();
  });

  it("a legacy copy is removed even when the credential store refuses it; this window keeps it", async () => {
    failSet = true;
    localStorage.setItem(KEY, JSON.stringify(mk("l")));
    const { auth } = await mount();
    expect(auth().session?.token).toBe("l");
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(JSON.parse(sessionStorage.getItem(KEY)!).token).toBe("l");
    expect(secrets.size).toBe(0);
  });

  it("a failing credential store counts as no stored session", async () => {
    failGet = true;
    const { auth } = await mount();
    expect(auth().session).toBeNull();
    failGet = true;
    sessionStorage.setItem(KEY, JSON.stringify(mk("s")));
    const second = await mount();
    expect(second.auth().session?.token).toBe("s");
  });

  it("the user refresh merges over the stored user and goes back where the session came from", async () => {
    secrets.set(SESSION_SECRET_KEY, JSON.stringify(mk("k")));
    const kept = await mount();
    await waitFor(() => expect(kept.auth().session?.user.name).toBe("Ana Atualizada"));
    expect(kept.auth().session?.user.email).toBe("ana@x.test");
    expect(JSON.parse(secrets.get(SESSION_SECRET_KEY)!).user.name).toBe("Ana Atualizada");
    kept.view.unmount();

    // a session the user chose not to keep stays out of the credential store
    secrets.clear();
    sessionStorage.setItem(KEY, JSON.stringify(mk("s")));
    await mount();
    await waitFor(() => expect(JSON.parse(sessionStorage.getItem(KEY)!).user.name).toBe("Ana Atualizada"));
    expect(secrets.has(SESSION_SECRET_KEY)).toBe(false);
  });

  it("a 401 on the user refresh signs the window out", async () => {
    meReply = { status: 401, body: { message: "Sessão expirada." } };
    secrets.set(SESSION_SECRET_KEY, JSON.stringify(mk("k")));
    const { auth } = await mount();
    await waitFor(() => expect(auth().session).toBeNull());
    expect(getApiCredentials()).toBeNull();
    await waitFor(() => expect(secrets.has(SESSION_SECRET_KEY)).toBe(false));
  });
});

describe("sign-in and sign-out", () => {
  beforeEach(() => {
    meReply = "hang";
  });

  it("keep on: the credential store holds the session and the window copy is gone", async () => {
    sessionStorage.setItem(KEY, JSON.stringify(mk("old")));
    const { auth } = await mount();
    await act(async () => {
      await auth().signIn("bia", "certa", undefined, true);
    });
    expect(auth().session?.token).toBe("novo");
    expect(JSON.parse(secrets.get(SESSION_SECRET_KEY)!)).toEqual({
      token: "novo",
      user: { id: 2, name: "Bia" },
      tenant: { id: 9, name: "Estúdio" },
    });
    expect(sessionStorage.getItem(KEY)).toBeNull();
    expect(getApiCredentials()).toEqual({ token: "novo", tenantId: 9 });
  });

  it("keep on with a refusing store: the session lives in this window only", async () => {
    const { auth } = await mount();
    failSet = true;
    await act(async () => {
      await auth().applySession(data("w"), true);
    });
    expect(auth().session?.token).toBe("w");
    expect(JSON.parse(sessionStorage.getItem(KEY)!).token).toBe("w");
    expect(secrets.size).toBe(0);
  });

  it("keep off: the stored session is deleted and the new one never reaches the store", async () => {
    secrets.set(SESSION_SECRET_KEY, JSON.stringify(mk("k")));
    const { auth } = await mount();
    await act(async () => {
      await auth().signIn("bia", "certa", undefined, false);
    });
    expect(auth().session?.token).toBe("novo");
    expect(secrets.has(SESSION_SECRET_KEY)).toBe(false);
    expect(shell.calls.filter((c) => c.cmd === "secret_set")).toEqual([]);
    expect(JSON.parse(sessionStorage.getItem(KEY)!).token).toBe("novo");
  });

  it("keep off with a failing delete fails the sign-in and leaves the window signed out", async () => {
    const { auth } = await mount();
    failDelete = true;
    let error: unknown;
    await act(async () => {
      await auth()
        .applySession(data("w"), false)
        .catch((e) => (error = e));
    });
    expect(error).toBe("Falha ao apagar o segredo");
    expect(auth().session).toBeNull();
    expect(getApiCredentials()).toBeNull();
    expect(sessionStorage.getItem(KEY)).toBeNull();
  });

  it("a wrong password rejects with the server's message and changes nothing", async () => {
    const { auth } = await mount();
    let error: unknown;
    await act(async () => {
      await auth()
        .signIn("bia", "errada")
        .catch((e) => (error = e));
    });
    expect(error).toMatchObject({ name: "ApiError", status: 401, message: "E-mail ou senha inválidos." });
    expect(auth().session).toBeNull();
  });

  it("sign-out clears every copy and tells the other windows", async () => {
    secrets.set(SESSION_SECRET_KEY, JSON.stringify(mk("k")));
    localStorage.setItem(KEY, "legacy");
    const { auth } = await mount();
    await waitFor(() => expect(shell.listenerCount("uploader:signout")).toBe(1));
    act(() => auth().signOut());
    expect(auth().session).toBeNull();
    expect(getApiCredentials()).toBeNull();
    expect(sessionStorage.getItem(KEY)).toBeNull();
    await waitFor(() => expect(secrets.has(SESSION_SECRET_KEY)).toBe(false));
    expect(shell.emitted.map((e) => e.event)).toEqual(["uploader:signout"]);
  });

  it("another window's sign-out ends this window's in-memory session", async () => {
    secrets.set(SESSION_SECRET_KEY, JSON.stringify(mk("k")));
    const { auth } = await mount();
    await waitFor(() => expect(shell.listenerCount("uploader:signout")).toBe(1));
    expect(auth().session?.token).toBe("k");
    act(() => shell.deliver("uploader:signout", {}));
    expect(auth().session).toBeNull();
    expect(getApiCredentials()).toBeNull();
    // this window does not broadcast it again
    expect(shell.emitted).toEqual([]);
  });
});

describe("useAuth", () => {
  it("outside the provider it names the provider", () => {
    function Bare() {
      useAuth();
      return null;
    }
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Bare />)).toThrow("useAuth deve ser usado dentro de AuthProvider");
  });
});
