// Everything about one studio selection but its photo grid: data, products, payments and the
// instalment plan, the graduate's notes on photos, the term and the invitation; the action bar at
// its foot. An overlay over the workspace or the whole child window.
import { useCallback, useEffect, useState } from "react";
import { openPhotoPreview } from "../../platform/childwindows/photoPreview";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { CloseIcon } from "../../platform/ui/icons";
import { initialsOf, resolveDashboardUrl } from "../../platform/ui/format";
import { getSelection } from "../api";
import { isOn } from "../format";
import { acceptanceDate } from "./detalhe";
import { SelecaoActions } from "./SelecaoActions";
import { SelecaoInfoPanel } from "./SelecaoInfoPanel";
import { selectionStatusClass, selectionStatusLabel, type Selecao } from "./status";
import "./selecaoDetalhe.css";
import { IconButton } from "../IconButton";

export interface SelecaoFoto {
  id: number;
  nome_arquivo?: string | null;
  url_thumbnail?: string | null;
  url_original?: string | null;
  observacao?: string | null;
  [key: string]: unknown;
}

export interface SelecaoDetalheModalProps {
  selecao: Selecao;
  display?: "overlay" | "window";
  onClose: () => void;
  onChanged?: () => unknown;
  onRemoved?: () => unknown;
  onDeleted?: () => unknown;
}

type Tab = "info" | "observacoes" | "termo";

const photosOf = (s: Selecao): SelecaoFoto[] => (Array.isArray(s.fotos) ? (s.fotos as SelecaoFoto[]) : []);
const hasNote = (f: SelecaoFoto) => typeof f.observacao === "string" && f.observacao.trim() !== "";

export function SelecaoDetalheModal({
  selecao: given,
  display = "overlay",
  onClose,
  onChanged,
  onRemoved,
  onDeleted,
}: SelecaoDetalheModalProps) {
  const [selecao, setSelecao] = useState<Selecao>(given);
  const [tab, setTab] = useState<Tab>("info");
  const id = given.id;

  useEffect(() => setSelecao(given), [given]);

  const refresh = useCallback(async () => {
    try {
      setSelecao((await getSelection(id)) as Selecao);
    } catch {
      // the shown copy stays
    }
  }, [id]);

  const changed = async () => {
    await refresh();
    await onChanged?.();
  };
  const removed = async () => {
    await refresh();
    await (onRemoved ?? onChanged)?.();
  };

  const title = selecao.formando_nome || `Seleção #${selecao.id}`;
  const sub = [selecao.servico_nome, selecao.turma_nome].filter(Boolean).join(" · ");
  const notes = photosOf(selecao).filter(hasNote);
  const signed = Boolean(selecao.assinatura_digital);
  const conviteNome =
    (selecao.nome_convite as string | null | undefined) ||
    (selecao.nome_foto_convite as string | null | undefined) ||
    "";
  const termoCount = (signed ? 1 : 0) + (conviteNome ? 1 : 0);
  const avatar = resolveDashboardUrl(selecao.formando_avatar);
  const initials = <span className="sdm__initials">{initialsOf(title)}</span>;

  const card = (
    <div className={`modal sdm sdm--${display}`} role="dialog" aria-label={title} onClick={(e) => e.stopPropagation()}>
      <header className="sdm__head">
        <span className="sdm__avatar">
          {avatar ? <ImageWithFallback src={avatar} alt="" fallback={initials} /> : initials}
        </span>
        <div className="sdm__titles">
          <div className="sdm__title-row">
            <h3 className="sdm__title">{title}</h3>
            <span className={`status-badge ${selectionStatusClass(selecao.status)}`} data-testid="sdm-status">
              {selectionStatusLabel(selecao.status)}
            </span>
          </div>
          {sub && <span className="sdm__sub">{sub}</span>}
        </div>
        <IconButton label="Fechar" onClick={onClose}>
          <CloseIcon size={18} />
        </IconButton>
      </header>
      <nav className="sdm__tabs" role="tablist">
        <TabButton active={tab === "info"} onClick={() => setTab("info")}>
          Informações
        </TabButton>
        <TabButton active={tab === "observacoes"} onClick={() => setTab("observacoes")} badge={notes.length}>
          Observações
        </TabButton>
        <TabButton active={tab === "termo"} onClick={() => setTab("termo")} badge={termoCount}>
          Termo &amp; Convite
        </TabButton>
      </nav>
      <div className="sdm__body">
        {tab === "info" && <SelecaoInfoPanel selecao={selecao} onChanged={changed} />}
        {tab === "observacoes" &&
          (notes.length === 0 ? (
            <p className="sdm-empty">Nenhuma observação registrada nas fotos.</p>
          ) : (
            <ul className="sdm-notes">
              {notes.map((f) => (
                <li key={f.id} className="sdm-note">
                  <button
                    type="button"
                    className="sdm-note__thumb"
                    onClick={() =>
                      void openPhotoPreview({
                        url: f.url_original || f.url_thumbnail || "",
                        nome: f.nome_arquivo ?? undefined,
                      })
                    }
                  >
                    <ImageWithFallback src={f.url_thumbnail || f.url_original} alt={f.nome_arquivo ?? ""} />
                  </button>
                  <div>
                    <div className="sdm-note__name">{f.nome_arquivo}</div>
                    <div className="sdm-note__text">{f.observacao}</div>
                  </div>
                </li>
              ))}
            </ul>
          ))}
        {tab === "termo" && (
          <div className="sdm-termo">
            <section className="sdm-card">
              <h4>Termo de seleção</h4>
              {signed ? (
                <>
                  <ImageWithFallback
                    className="sdm-termo__sig"
                    src={selecao.assinatura_digital as string}
                    alt="Assinatura"
                    fallback={<span>Assinatura indisponível</span>}
                  />
                  <p>Aceito em {acceptanceDate(selecao.data_aceite_termo as string | null | undefined)}</p>
                </>
              ) : (
                <p className="sdm-empty">Termo ainda não assinado pelo formando.</p>
              )}
            </section>
            <section className="sdm-card">
              <h4>Convite</h4>
              {conviteNome ? (
                <p className="sdm-termo__nome">{conviteNome}</p>
              ) : (
                <p className="sdm-empty">Nenhum nome de convite definido.</p>
              )}
              {isOn(selecao.tem_convite) &&
                selecao.qtd_convite !== null &&
                selecao.qtd_convite !== undefined &&
                selecao.qtd_convite !== "" && <p>{conviteCount(Number(selecao.qtd_convite))}</p>}
            </section>
          </div>
        )}
      </div>
      <footer className="sdm__foot">
        <SelecaoActions selecao={selecao} onChanged={changed} onRemoved={removed} onDeleted={onDeleted} />
      </footer>
    </div>
  );

  if (display === "window") return <div className="win-shell sdm-window">{card}</div>;
  return (
    <div className="modal-overlay" onClick={onClose}>
      {card}
    </div>
  );
}

export function conviteCount(n: number): string {
  const s = n === 1 ? "" : "s";
  return `${n} foto${s} marcada${s} como convite.`;
}

function TabButton({
  active,
  onClick,
  badge,
  children,
}: {
  active: boolean;
  onClick: () => void;
  badge?: number;
  children: React.ReactNode;
}) {
  return (
    <button
      type="button"
      role="tab"
      aria-selected={active}
      className={`sdm__tab${active ? " is-active" : ""}`}
      onClick={onClick}
    >
      {children}
      {badge ? <span className="sdm__badge">{badge}</span> : null}
    </button>
  );
}
