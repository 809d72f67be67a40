import { useEffect } from "react";

export function hideBootSplash(doc: Document = document): void {
  doc.getElementById("boot-splash")?.remove();
}

export function App() {
  useEffect(() => {
    hideBootSplash();
  }, []);
  return (
    <main className="app-root" data-testid="app-root">
      <h1 className="app-root__title">Kestro Uploader</h1>
    </main>
  );
}
