// The video product's screens as whole child windows: their callbacks become events for the
// other windows, and saving or deleting closes the window.
import { useEffect, useState } from "react";
import { CenteredSpinner } from "../platform/CenteredSpinner";
import { closeCurrentWindow } from "../platform/childwindows/openers";
import { emitLtvCategorySaved, emitLtvVideoChanged } from "../platform/events";
import { listLtvCategorias, type LtvCategoria } from "./api";
import { LtvCategoriaEditor } from "./LtvCategoriaEditor";
import { LtvVideoDetalhe } from "./LtvVideoDetalhe";

const close = () => void closeCurrentWindow();

export function LtvVideoWindow({ id }: { id: number }) {
  return (
    <LtvVideoDetalhe
      id={id}
      display="window"
      onClose={close}
      onChanged={() => void emitLtvVideoChanged(id)}
      onDeleted={() => void emitLtvVideoChanged(id, true).then(close)}
    />
  );
}

type Loaded = { state: "loading" } | { state: "error" } | { state: "ready"; categoria: LtvCategoria | null };

export function LtvCategoriaWindow({ id, proximaOrdem }: { id: number | undefined; proximaOrdem: number }) {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  useEffect(() => {
    let alive = true;
    listLtvCategorias()
      .then((r) => {
        if (!alive) return;
        const list = Array.isArray(r?.categorias) ? r.categorias : [];
        if (id === undefined) {
          setLoaded({ state: "ready", categoria: null });
          return;
        }
        const found = list.find((c) => c.id === id);
        setLoaded(found ? { state: "ready", categoria: found } : { state: "error" });
      })
      .catch(() => {
        if (alive) setLoaded({ state: "error" });
      });
    return () => {
      alive = false;
    };
  }, [id]);
  if (loaded.state === "loading") return <CenteredSpinner />;
  if (loaded.state === "error") return <div className="win-center win-msg">Não foi possível carregar a categoria.</div>;
  return (
    <LtvCategoriaEditor
      categoria={loaded.categoria}
      proximaOrdem={proximaOrdem}
      display="window"
      onClose={close}
      onSaved={() => void emitLtvCategorySaved().then(close)}
    />
  );
}
