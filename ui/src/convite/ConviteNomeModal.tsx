// The dialog "Nome no convite": the printed and full names of one graduate, kept as the item's own
// overrides when they differ from the registered values.
import { useState } from "react";
import { createPortal } from "react-dom";
import { CloseIcon } from "../platform/ui/icons";
import type { ConviteItem } from "./model";

/** The item's overrides after the dialog saved these two names. */
export function nameOverrides(item: ConviteItem, nomeConvite: string, nome: string): Record<string, string> {
  const out: Record<string, string> = { ...item.overrides };
  const full = nome.trim();
  if (full && full !== item.formandoNome) out.nome = full;
  else delete out.nome;
  const printed = nomeConvite.trim();
  if (printed && printed !== (item.nomeConvite ?? item.formandoNome)) out.nome_convite = printed;
  else delete out.nome_convite;
  return out;
}

export function ConviteNomeModal({
  item,
  onClose,
  onSalvar,
}: {
  item: ConviteItem;
  onClose: () => void;
  onSalvar: (overrides: Record<string, string>) => void;
}) {
  const [nomeConvite, setNomeConvite] = useState(item.overrides.nome_convite ?? item.nomeConvite ?? item.formandoNome);
  const [nome, setNome] = useState(item.overrides.nome ?? item.formandoNome);

  return createPortal(
    <div className="modal-overlay" onClick={onClose}>
      <div
        className="modal convite-nome"
        role="dialog"
        aria-modal="true"
        aria-label="Nome no convite"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="modal__head">
          <h3 className="modal__title">Nome no convite</h3>
          <button type="button" className="icon-btn icon-btn--xs" aria-label="Fechar" title="Fechar" onClick={onClose}>
            <CloseIcon size={16} />
          </button>
        </div>
        <div className="modal__body">
          <label className="convite-nome__field">
            <span>
              Nome do convite — variável <code>{"{nome_convite}"}</code>
            </span>
            <input
              className="input"
              type="text"
              value={nomeConvite}
              autoFocus
              onChange={(e) => setNomeConvite(e.target.value)}
            />
          </label>
          <label className="convite-nome__field">
            <span>
              Nome completo — variável <code>{"{nome}"}</code>
            </span>
            <input className="input" type="text" value={nome} onChange={(e) => setNome(e.target.value)} />
          </label>
          <p className="esteira__muted">
            O que você digitar aqui vale só para este formando e substitui o valor vindo da seleção.
          </p>
        </div>
        <div className="modal__foot">
          <button type="button" className="btn btn--ghost" onClick={onClose}>
            Cancelar
          </button>
          <button
            type="button"
            className="btn btn--primary"
            onClick={() => onSalvar(nameOverrides(item, nomeConvite, nome))}
          >
            Salvar
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
