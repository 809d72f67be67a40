// The sign-in and the session of the fake backend, and the tenant's own records: password, second
// factor, access code by e-mail/SMS/WhatsApp, QR sign-in, the signed-in user, the tenant's
// modules, diagnostic reports and the storage figure. The tokens and pending codes live in the
// server (its control switches reach them); this module answers the routes.
import { randomBytes, randomUUID } from "node:crypto";
import { publicUser, SAMPLE_2FA_CODE, SAMPLE_LOGIN_CODE } from "./seed.mjs";

export const CLAIMS = /** @type {const} */ ([
  "health",
  "login",
  "login2fa",
  "forgotPassword",
  "requestLoginCode",
  "verifyLoginCode",
  "qrLoginGenerate",
  "qrLoginStatus",
  "me",
  "tenantConfig",
  "diagnosticReport",
  "storageUsage",
  "adminStorageUsage",
]);

function maskEmail(email) {
  const [user, domain] = email.split("@");
  return `${user.slice(0, 2)}***@${domain}`;
}
function maskPhone(phone) {
  const digits = phone.replace(/\D/g, "").length;
  let seen = 0;
  return phone.replace(/\d/g, (d) => (++seen <= digits - 4 ? "*" : d));
}

/**
 * @param {{ state: any, json: Function, fail: Function, findUser: Function, sessionFor: Function,
 *   tempTokens: Map<string, number>, loginCodes: Map<string, string>, qrSessions: Map<string, any>,
 *   diagnosticReports: any[], setLatestQr: (code: string) => void }} ctx
 */
export function sessionRoutes(ctx) {
  const { json, fail, findUser, sessionFor, tempTokens, loginCodes, qrSessions, diagnosticReports } = ctx;
  return async ({ route, params, b, res, user, tier }) => {
    switch (route) {
      case "health":
        return json(res, 200, { status: "ok", tier });
      case "login": {
        const found = findUser(b.username);
        if (b.tenant_code !== undefined && String(b.tenant_code).toUpperCase() !== ctx.state.tenant.codigo) {
          return fail(res, 404, "Empresa não encontrada.", "TENANT_NOT_FOUND");
        }
        if (!found || found.password !== b.password)
          return fail(res, 401, "E-mail ou senha inválidos.", "INVALID_CREDENTIALS");
        if (found.twoFactor) {
          const temp = `tmp-${randomUUID()}`;
          tempTokens.set(temp, found.id);
          return json(res, 200, { requires_2fa: true, temp_token: temp });
        }
        return json(res, 200, { data: sessionFor(found) });
      }
      case "login2fa": {
        const userId = tempTokens.get(b.temp_token);
        if (userId === undefined) return fail(res, 401, "Sessão de verificação expirada. Entre novamente.");
        if (String(b.token) !== SAMPLE_2FA_CODE) return fail(res, 401, "Código inválido.", "INVALID_2FA");
        tempTokens.delete(b.temp_token);
        return json(res, 200, { data: sessionFor(ctx.state.users.find((u) => u.id === userId)) });
      }
      case "forgotPassword":
        return json(res, 200, { message: "Se o e-mail existir, você receberá instruções para redefinir sua senha." });
      case "requestLoginCode": {
        const found = findUser(b.identifier);
        if (!found) return fail(res, 404, "Não encontramos uma conta com esse e-mail.");
        const email = found.email;
        if (!b.channel && found.channels.length > 1) {
          return json(res, 200, {
            needsChannelSelection: true,
            email,
            options: found.channels.map((type) => ({
              type,
              masked: type === "email" ? maskEmail(email) : maskPhone(found.phone),
            })),
          });
        }
        const channel = b.channel ?? found.channels[0];
        if (!found.channels.includes(channel)) return fail(res, 400, "Canal indisponível para esta conta.");
        loginCodes.set(email, SAMPLE_LOGIN_CODE);
        return json(res, 200, {
          email,
          channel,
          maskedTarget: channel === "email" ? maskEmail(email) : maskPhone(found.phone),
        });
      }
      case "verifyLoginCode": {
        const found = findUser(b.email);
        if (!found || loginCodes.get(found.email) !== String(b.code))
          return fail(res, 400, "Código inválido ou expirado.", "INVALID_CODE");
        loginCodes.delete(found.email);
        return json(res, 200, { data: sessionFor(found) });
      }
      case "qrLoginGenerate": {
        const code = randomBytes(12).toString("hex");
        qrSessions.set(code, { status: "pending", expiresAt: Date.now() + 120_000, userId: ctx.state.users[0].id });
        ctx.setLatestQr(code);
        return json(res, 200, { data: { code, expires_in: 120 } });
      }
      case "qrLoginStatus": {
        const s = qrSessions.get(params.code);
        if (!s) return fail(res, 404, "Sessão de QR não encontrada.");
        if (s.status === "approved") {
          const approved = ctx.state.users.find((u) => u.id === s.userId);
          return json(res, 200, { status: "approved", data: sessionFor(approved) });
        }
        return json(res, 200, { status: s.status });
      }
      case "me":
        return json(res, 200, { data: { user: publicUser(user) } });
      case "tenantConfig":
        return json(res, 200, { modules: { ...ctx.state.modules } });
      case "diagnosticReport": {
        const protocolo = `DIAG-${new Date().getFullYear()}-${String(diagnosticReports.length + 1).padStart(6, "0")}`;
        diagnosticReports.push({ ...b, protocolo, usuario: user.id });
        return json(res, 200, { protocolo });
      }
      case "storageUsage":
      case "adminStorageUsage": {
        const used = ctx.state.photos.reduce((t, p) => t + (p.tamanho ?? 0), 0);
        const galerias = ctx.state.photos.filter((p) => p.galeria_id !== undefined && p.galeria_id !== null);
        const galeriasBytes = galerias.reduce((t, p) => t + (p.tamanho ?? 0), 0);
        return json(res, 200, {
          usedBytes: used,
          limitBytes: 50 * 1024 ** 3,
          totalFotos: ctx.state.photos.length,
          categories: {
            galerias: { used_bytes: galeriasBytes, items: galerias.length, available: true },
            estudio: {
              used_bytes: used - galeriasBytes,
              items: ctx.state.photos.length - galerias.length,
              available: true,
            },
            videos: { used_bytes: 0, items: 0, available: true },
          },
        });
      }
    }
    return false;
  };
}
