import { useEffect } from "react";
import { appLogoUrl } from "./ui/logo";

export function hideBootSplash(doc: Document = document): void {
  doc.getElementById("boot-splash")?.remove();
  doc.getElementById("boot")?.remove();
}

export function App() {
  useEffect(() => {
    hideBootSplash();
  }, []);
  return (
    <main className="app-root" data-testid="app-root">
      <img className="app-root__logo" src={appLogoUrl} alt="" />
      <h1 className="app-root__title">Kestro Uploader</h1>
    </main>
  );
}
