// The backend's sign-in and session endpoints, and the tenant's module configuration.
import { ApiError } from "../api/errors";
import { apiRequest } from "../api/request";

export interface SessionUser {
  id?: number | string;
  username?: string;
  name?: string;
  first_name?: string;
  last_name?: string;
  email?: string;
  avatar_url?: string | null;
  [key: string]: unknown;
}

export interface SessionTenant {
  id: number | string;
  name?: string;
  [key: string]: unknown;
}

/** What every successful sign-in answers. */
export interface SessionData {
  access_token: string;
  user: SessionUser;
  tenant: SessionTenant;
}

export type PasswordLoginResult = { requires2fa: true; tempToken: string } | { requires2fa: false; data: SessionData };

/** The text the QR screen puts before the server's code. */
export const qrLoginPrefix = "KLQR1:";

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj => (v !== null && typeof v === "object" ? (v as Obj) : {});

export async function loginWithPassword(
  username: string,
  password: string,
  tenantCode?: string,
): Promise<PasswordLoginResult> {
  const body: Obj = { username, password };
  if (tenantCode) body.tenant_code = tenantCode;
  const res = obj(await apiRequest("/api/membership/auth/login", { method: "POST", body, auth: false }));
  if (res.requires_2fa === true) {
    if (typeof res.temp_token !== "string" || !res.temp_token) {
      throw new ApiError("Servidor não retornou o token temporário de 2FA.", 500);
    }
    return { requires2fa: true, tempToken: res.temp_token };
  }
  const data = obj(res.data);
  if (!data.access_token) throw new ApiError("Servidor não retornou a sessão.", 500);
  return { requires2fa: false, data: data as unknown as SessionData };
}

export async function verifyTwoFactor(tempToken: string, code: string, remember = true): Promise<SessionData> {
  const res = obj(
    await apiRequest("/api/membership/auth/2fa/login", {
      method: "POST",
      body: { temp_token: tempToken, token: code, remember_me: remember },
      auth: false,
    }),
  );
  return res.data as SessionData;
}

export const DEFAULT_RESET_MESSAGE = "Se o e-mail existir, você receberá instruções para redefinir sua senha.";

export async function requestPasswordReset(email: string): Promise<string> {
  const res = obj(
    await apiRequest("/api/membership/auth/forgot-password", { method: "POST", body: { email }, auth: false }),
  );
  return typeof res.message === "string" && res.message ? res.message : DEFAULT_RESET_MESSAGE;
}

export interface LoginCodeOption {
  type: string;
  masked?: string;
}

export interface LoginCodeAnswer {
  needsChannelSelection?: boolean;
  options?: LoginCodeOption[];
  email?: string;
  channel?: string;
  maskedTarget?: string;
}

export async function requestLoginCode(identifier: string, channel?: string): Promise<LoginCodeAnswer> {
  const body: Obj = { identifier };
  if (channel) body.channel = channel;
  return obj(
    await apiRequest("/api/membership/auth/request-code", { method: "POST", body, auth: false }),
  ) as LoginCodeAnswer;
}

export async function verifyLoginCode(email: string, code: string): Promise<SessionData> {
  const res = obj(
    await apiRequest("/api/membership/auth/verify-code", {
      method: "POST",
      body: { email, code, remember_me: true },
      auth: false,
    }),
  );
  return res.data as SessionData;
}

export interface QrLoginCode {
  code?: string;
  expires_in?: number;
}

export async function generateQrLogin(): Promise<QrLoginCode> {
  const res = obj(await apiRequest("/api/membership/qr-login/generate", { method: "POST", body: {}, auth: false }));
  return obj(res.data) as QrLoginCode;
}

export interface QrLoginStatus {
  status?: string;
  data?: SessionData;
}

export async function getQrLoginStatus(code: string): Promise<QrLoginStatus> {
  return obj(
    await apiRequest(`/api/membership/qr-login/status/${encodeURIComponent(code)}`, { auth: false }),
  ) as QrLoginStatus;
}

export async function fetchCurrentUser(): Promise<SessionUser> {
  const res = obj(await apiRequest("/api/membership/auth/me"));
  const user = obj(res.data).user;
  if (user === null || typeof user !== "object") throw new ApiError("Servidor não retornou o usuário atual.", 500);
  return user as SessionUser;
}

// ---- tenant modules: one shared request per window until it fails or the session changes ----

export type TenantModules = Record<string, unknown>;
let modulesPromise: Promise<TenantModules> | null = null;

export function getTenantModules(): Promise<TenantModules> {
  if (modulesPromise) return modulesPromise;
  const pending: Promise<TenantModules> = apiRequest("/api/admin/tenant-config/config")
    .then((res) => {
      const modules = obj(res).modules;
      return modules !== null && typeof modules === "object" ? (modules as TenantModules) : {};
    })
    .catch(() => {
      if (modulesPromise === pending) modulesPromise = null;
      return {};
    });
  modulesPromise = pending;
  return pending;
}

export function resetTenantModules(): void {
  modulesPromise = null;
}
