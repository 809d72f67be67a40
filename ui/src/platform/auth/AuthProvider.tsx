// The signed-in session of a window. Every window (main and child) runs its own provider; they
// share a kept session through the credential store, and a sign-out in any window ends the
// session in every window through the "uploader:signout" event.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { ApiError } from "../api/errors";
import { setApiCredentials, setUnauthorizedHandler } from "../api/request";
import { emitSignOut, onSignOut } from "../events";
import {
  fetchCurrentUser,
  loginWithPassword,
  requestPasswordReset,
  resetTenantModules,
  verifyTwoFactor,
  type SessionData,
} from "./authApi";
import {
  clearStoredSession,
  restoreSession,
  rewriteSession,
  sessionFromData,
  storeNewSession,
  type Session,
} from "./session";

export interface AuthContextValue {
  session: Session | null;
  loading: boolean;
  signIn(
    username: string,
    password: string,
    tenantCode?: string,
    keep?: boolean,
  ): Promise<{ requires2fa: true; tempToken: string } | null>;
  verify2fa(tempToken: string, code: string, keep?: boolean): Promise<void>;
  forgotPassword(email: string): Promise<string>;
  applySession(data: SessionData, keep?: boolean): Promise<void>;
  signOut(): void;
}

const AuthContext = createContext<AuthContextValue | null>(null);

export function AuthProvider({ children }: { children?: ReactNode }) {
  const [session, setSession] = useState<Session | null>(null);
  const [loading, setLoading] = useState(true);
  // the session this window holds now; async answers for an older one are dropped
  const current = useRef<{ session: Session; kept: boolean } | null>(null);

  const adopt = useCallback((next: { session: Session; kept: boolean } | null) => {
    current.current = next;
    if (next) setApiCredentials({ token: next.session.token, tenantId: next.session.tenant?.id as string | number });
    else setApiCredentials(null);
    setSession(next ? next.session : null);
  }, []);

  /** Ends the session in this window only. */
  const endLocally = useCallback(() => {
    resetTenantModules();
    clearStoredSession();
    adopt(null);
  }, [adopt]);

  const signOut = useCallback(() => {
    endLocally();
    void emitSignOut();
  }, [endLocally]);

  const applySession = useCallback(
    async (data: SessionData, keep = true) => {
      const next = sessionFromData(data);
      resetTenantModules();
      const kept = await storeNewSession(next, keep);
      adopt({ session: next, kept });
    },
    [adopt],
  );

  const signIn = useCallback<AuthContextValue["signIn"]>(
    async (username, password, tenantCode, keep = true) => {
      const r = await loginWithPassword(username, password, tenantCode);
      if (r.requires2fa) return { requires2fa: true, tempToken: r.tempToken };
      await applySession(r.data, keep);
      return null;
    },
    [applySession],
  );

  const verify2fa = useCallback<AuthContextValue["verify2fa"]>(
    async (tempToken, code, keep = true) => {
      const data = await verifyTwoFactor(tempToken, code, keep);
      await applySession(data, keep);
    },
    [applySession],
  );

  const forgotPassword = useCallback((email: string) => requestPasswordReset(email), []);

  // an HTTP 401 on any authenticated call of this window signs this window out
  useEffect(() => {
    setUnauthorizedHandler(endLocally);
    return () => setUnauthorizedHandler(null);
  }, [endLocally]);

  // a sign-out in any window (this one included) ends the session here too
  useEffect(() => {
    let stop: (() => void) | undefined;
    let gone = false;
    void onSignOut(() => {
      if (current.current) endLocally();
    }).then((unsub) => {
      if (gone) unsub();
      else stop = unsub;
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, [endLocally]);

  useEffect(() => {
    let cancelled = false;
    void (async () => {
      const restored = await restoreSession();
      if (cancelled) return;
      if (restored) adopt(restored);
      setLoading(false);
      if (!restored) return;
      try {
        const user = await fetchCurrentUser();
        const now = current.current;
        if (cancelled || !now || now.session.token !== restored.session.token) return;
        const merged: Session = { ...now.session, user: { ...now.session.user, ...user } };
        current.current = { session: merged, kept: now.kept };
        setSession(merged);
        await rewriteSession(merged, now.kept);
      } catch (err) {
        // a 401 has signed out through the handler; other failures keep the stored user record
        if (!(err instanceof ApiError)) console.error("[auth]", err);
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [adopt]);

  const value = useMemo<AuthContextValue>(
    () => ({ session, loading, signIn, verify2fa, forgotPassword, applySession, signOut }),
    [session, loading, signIn, verify2fa, forgotPassword, applySession, signOut],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const v = useContext(AuthContext);
  if (!v) throw new Error("useAuth deve ser usado dentro de AuthProvider");
  return v;
}
