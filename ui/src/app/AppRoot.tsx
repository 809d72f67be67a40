// The main window's content: the splash while the session restores, then the sign-in screen or
// the workspace, with the window sized for each.
import { useEffect, useState } from "react";
import { hideBootSplash, SplashScreen } from "../platform/appshell/SplashScreen";
import { useAuth } from "../platform/auth/AuthProvider";
import { LoginScreen } from "../platform/auth/LoginScreen";
import { AppShell } from "./AppShell";
import { sizeMainWindowFor } from "../platform/appshell/mainWindow";

export function AppRoot() {
  const { session, loading } = useAuth();
  const [splashDone, setSplashDone] = useState(false);

  useEffect(() => {
    hideBootSplash();
  }, []);

  useEffect(() => {
    if (loading) return;
    void sizeMainWindowFor(session ? "app" : "login");
  }, [loading, session]);

  return (
    <div className="app-root" data-testid="app-root">
      {!loading && (session ? <AppShell /> : <LoginScreen />)}
      {!splashDone && <SplashScreen ready={!loading} onDone={() => setSplashDone(true)} />}
    </div>
  );
}
