// The loopback fakes (e2e/fakes/server.mjs) for page tests: started on free ports, with the page's
// built-in API addresses sent to them and a sign-in that hands the session to apiRequest.
import { resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { setApiCredentials } from "../platform/api";
import { apiTierBases } from "../platform/config";

export interface FakeServices {
  urls(): { api: string[]; storage: string };
  reset(): Promise<void>;
  close(): Promise<void>;
  addRule(rule: Record<string, unknown>): number;
  clearRules(): void;
  requests(filter?: Record<string, unknown>): { method: string; path: string }[];
  clearRequests(): void;
}

export interface FakeBackend {
  fakes: FakeServices;
  /** Signs in with the sample password and hands the session to apiRequest. */
  signIn(email: string): Promise<void>;
  stop(): Promise<void>;
}

export async function startFakeBackend(): Promise<FakeBackend> {
  // the test runner starts in ui/
  const server = pathToFileURL(resolve(process.cwd(), "../e2e/fakes/server.mjs")).href;
  const { startFakes } = (await import(/* @vite-ignore */ server)) as { startFakes(o: object): Promise<FakeServices> };
  const fakes = await startFakes({ random: true });
  const pageFetch = window.fetch;
  window.fetch = ((input: RequestInfo | URL, init?: RequestInit) => {
    let url = String(input);
    apiTierBases.forEach((base, i) => {
      if (url.startsWith(base)) url = fakes.urls().api[i] + url.slice(base.length);
    });
    return pageFetch(url, init);
  }) as typeof window.fetch;
  return {
    fakes,
    async signIn(email) {
      const res = await pageFetch(`${fakes.urls().api[0]}/api/membership/auth/login`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ username: email, password: "senha123" }),
      });
      const body = (await res.json()) as { data: { access_token: string; tenant: { id: number } } };
      setApiCredentials({ token: body.data.access_token, tenantId: body.data.tenant.id });
    },
    async stop() {
      window.fetch = pageFetch;
      setApiCredentials(null);
      await fakes.close();
    },
  };
}
