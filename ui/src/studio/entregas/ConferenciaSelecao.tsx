// The panel of a delivery's check against the graduate's choice: what is still missing, with the
// list of the chosen photos by filter.
import { useState } from "react";
import { copyToClipboard } from "../../platform/files/nativeFiles";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { useToast } from "../../platform/ui/Toast";
import { namesWithRest, type ConferenciaFoto, type SelectionCheck } from "./conferencia";
import "./entregas.css";

type Filter = "todas" | "faltando" | "enviadas";

export function ConferenciaSelecao({ conferencia }: { conferencia: SelectionCheck }) {
  const { notify } = useToast();
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState<Filter>("todas");
  const [copied, setCopied] = useState(false);
  const { selecionadas, enviadas, faltantes } = conferencia;

  if (conferencia.loading) {
    return (
      <div className="conf conf--loading">
        <span className="spinner spinner--xs" /> Conferindo a seleção do formando…
      </div>
    );
  }
  if (conferencia.failed)
    return <div className="conf conf--warn">Não foi possível conferir a seleção do formando.</div>;
  if (selecionadas.length === 0) return null;

  const copy = async () => {
    await copyToClipboard(faltantes.map((f) => f.nome_arquivo ?? "").join("\n"));
    setCopied(true);
    notify("Lista de pendências copiada", "success");
    setTimeout(() => setCopied(false), 2000);
  };
  const sent = new Set(enviadas.map((f) => f.id));
  const shown: ConferenciaFoto[] = filter === "todas" ? selecionadas : filter === "faltando" ? faltantes : enviadas;

  return (
    <div className="conf" data-testid="conferencia">
      {faltantes.length === 0 ? (
        <div className="conf__banner conf__banner--ok">
          Todas as <b>{selecionadas.length}</b> fotos selecionadas pelo formando já foram enviadas nesta entrega.
        </div>
      ) : (
        <div className="conf__banner conf__banner--warn">
          <div>
            Faltam <b>{faltantes.length}</b> de <b>{selecionadas.length}</b> fotos selecionadas serem enviadas:{" "}
            {namesWithRest(
              faltantes.map((f) => f.nome_arquivo ?? ""),
              6,
            )}
          </div>
          <div className="conf__actions">
            <button
              type="button"
              className="btn btn--ghost btn--sm"
              onClick={() => {
                setFilter("faltando");
                setOpen(true);
              }}
            >
              Ver faltantes
            </button>
            <button type="button" className="btn btn--ghost btn--sm" onClick={() => void copy()}>
              {copied ? "Copiado!" : "Copiar lista"}
            </button>
          </div>
        </div>
      )}
      <button type="button" className="conf__toggle" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {open ? "▾" : "▸"} Fotos selecionadas pelo formando ({selecionadas.length})
      </button>
      {open && (
        <>
          <div className="conf__filters">
            {(
              [
                ["todas", `Todas (${selecionadas.length})`],
                ["faltando", `Faltando (${faltantes.length})`],
                ["enviadas", `Enviadas (${enviadas.length})`],
              ] as const
            ).map(([key, label]) => (
              <button
                key={key}
                type="button"
                className={`chip${filter === key ? " is-active" : ""}`}
                aria-pressed={filter === key}
                onClick={() => setFilter(key)}
              >
                {label}
              </button>
            ))}
          </div>
          {shown.length === 0 ? (
            <p className="conf__empty">Nenhuma foto neste filtro.</p>
          ) : (
            <div className="conf__grid">
              {shown.map((f) => {
                const ok = sent.has(f.id);
                return (
                  <div key={f.id} className={`conf__tile${ok ? "" : " conf__tile--missing"}`}>
                    <ImageWithFallback
                      src={f.url_thumbnail || f.url_original}
                      alt={f.nome_arquivo ?? ""}
                      loading="lazy"
                    />
                    {ok ? (
                      <span className="conf__chip conf__chip--ok" title="Arquivo enviado na entrega">
                        Enviada
                      </span>
                    ) : (
                      <span className="conf__chip conf__chip--missing" title="Ainda não enviado">
                        Faltando
                      </span>
                    )}
                    <span className="conf__name">{f.nome_arquivo}</span>
                  </div>
                );
              })}
            </div>
          )}
        </>
      )}
    </div>
  );
}
