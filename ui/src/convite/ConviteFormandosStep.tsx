// The step formandos of the invitation pipeline: who goes in the batch, each graduate's main photo
// (or one from the computer) and the printed names.
import { useEffect, useState } from "react";
import { localPreviewUrl, pickImageFile } from "../platform/files/nativeFiles";
import { initialsOf } from "../platform/ui/format";
import { EditIcon, ImageIcon, StarIcon } from "../platform/ui/icons";
import { useToast } from "../platform/ui/Toast";
import type { ConviteHostState, UpdateConviteHost } from "./stepHost";
import { useStepNav } from "../platform/ui/stepNav";
import { authorizeLocalPreviews } from "../platform/files/localAssets";
import { errorMessage } from "../platform/errors/errorMessage";
import { ConviteNomeModal } from "./ConviteNomeModal";
import type { ConviteFoto, ConviteItem } from "./model";
import "./conviteSteps.css";
import { ConviteBusca } from "./ConviteBusca";

/** The items whose registered or printed name contains the search text (case ignored). */
export function filterItens(itens: readonly ConviteItem[], busca: string): ConviteItem[] {
  const q = busca.trim().toLowerCase();
  if (!q) return [...itens];
  return itens.filter(
    (i) => i.formandoNome.toLowerCase().includes(q) || (i.nomeConvite ?? "").toLowerCase().includes(q),
  );
}

/** The name printed on the invitation. */
export const printedName = (item: ConviteItem) => item.overrides.nome_convite || item.nomeConvite || item.formandoNome;

/** The photo list with the one at index moved to the front. */
export function withMainPhoto(fotos: readonly ConviteFoto[], index: number): ConviteFoto[] {
  if (index <= 0 || index >= fotos.length) return [...fotos];
  return [fotos[index], ...fotos.slice(0, index), ...fotos.slice(index + 1)];
}

const lastSegment = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() || "foto";

export function ConviteFormandosStep({
  state,
  update,
  onBack,
  onNext,
}: {
  state: ConviteHostState;
  update: UpdateConviteHost;
  onBack: () => void;
  onNext: () => void;
}) {
  const { notify } = useToast();
  const [busca, setBusca] = useState("");
  const [editing, setEditing] = useState<string | null>(null);
  const itens = state.convite.itens;
  // photos from the computer chosen in an earlier session are allowed for the asset protocol
  // again, then their images are made anew
  const [allowed, setAllowed] = useState(0);
  useEffect(() => {
    const paths = state.convite.itens.flatMap((i) =>
      i.fotos.map((f) => f.localPath).filter((p): p is string => Boolean(p)),
    );
    if (paths.length > 0) void authorizeLocalPreviews(paths).then(() => setAllowed((n) => n + 1));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const incluidos = itens.filter((i) => i.incluir).length;

  useStepNav(
    {
      back: onBack,
      primary: {
        label: `Continuar com ${incluidos} convite(s)`,
        onClick: onNext,
        disabled: incluidos === 0,
        title: incluidos === 0 ? "Inclua pelo menos um formando" : undefined,
      },
    },
    [incluidos],
  );

  const changeItem = (id: string, change: (item: ConviteItem) => ConviteItem) =>
    update((s) => ({ convite: { ...s.convite, itens: s.convite.itens.map((i) => (i.id === id ? change(i) : i)) } }));
  const setAll = (incluir: boolean) =>
    update((s) => ({ convite: { ...s.convite, itens: s.convite.itens.map((i) => ({ ...i, incluir })) } }));

  const fromComputer = async (item: ConviteItem) => {
    try {
      const path = await pickImageFile(`Foto de ${item.formandoNome}`);
      if (!path) return;
      await authorizeLocalPreviews([path]);
      const url = localPreviewUrl(path);
      const foto: ConviteFoto = {
        fotoId: -Date.now(),
        nomeArquivo: lastSegment(path),
        url,
        thumbUrl: url,
        localPath: path,
        origem: "local",
      };
      changeItem(item.id, (i) => ({ ...i, fotos: [foto, ...i.fotos], incluir: true }));
      notify(`Foto de ${item.formandoNome} definida a partir do arquivo.`, "success");
    } catch (err) {
      notify(errorMessage(err, "Não foi possível abrir a imagem."), "error");
    }
  };

  const shown = filterItens(itens, busca);
  const editItem = editing ? itens.find((i) => i.id === editing) : undefined;

  return (
    <div className="convite-step">
      <h2>Formandos do lote</h2>
      <p className="esteira__muted">
        {`${itens.length} formando(s) de `}
        <b>{state.convite.turmaNome || "turma"}</b>
        {
          " com foto de convite. Desmarque quem não deve sair agora, escolha a foto quando houver mais de uma e ajuste o nome impresso."
        }
      </p>
      <div className="convite-step__bar">
        <ConviteBusca value={busca} onChange={setBusca} placeholder="Buscar formando…" />
        <span className="convite-step__count">{`${incluidos} de ${itens.length} selecionado(s)`}</span>
        <button type="button" className="btn btn--ghost" onClick={() => setAll(true)}>
          Marcar todos
        </button>
        <button type="button" className="btn btn--ghost" onClick={() => setAll(false)}>
          Desmarcar todos
        </button>
      </div>
      <div className="convite-formandos" key={allowed}>
        {shown.map((item) => (
          <FormandoCard
            key={item.id}
            item={item}
            onToggle={() => changeItem(item.id, (i) => ({ ...i, incluir: !i.incluir }))}
            onMain={(index) => changeItem(item.id, (i) => ({ ...i, fotos: withMainPhoto(i.fotos, index) }))}
            onNome={() => setEditing(item.id)}
            onFoto={() => void fromComputer(item)}
          />
        ))}
      </div>
      {editItem && (
        <ConviteNomeModal
          item={editItem}
          onClose={() => setEditing(null)}
          onSalvar={(overrides) => {
            changeItem(editItem.id, (i) => ({ ...i, overrides }));
            setEditing(null);
          }}
        />
      )}
    </div>
  );
}

function FormandoCard({
  item,
  onToggle,
  onMain,
  onNome,
  onFoto,
}: {
  item: ConviteItem;
  onToggle: () => void;
  onMain: (index: number) => void;
  onNome: () => void;
  onFoto: () => void;
}) {
  const main = item.fotos[0];
  const nome = printedName(item);
  return (
    <div className={`convite-formando${item.incluir ? "" : " is-excluded"}`} data-item={item.id}>
      <button
        type="button"
        className="convite-formando__thumb"
        title={item.incluir ? "Tirar do lote" : "Colocar no lote"}
        aria-pressed={item.incluir}
        onClick={onToggle}
      >
        {main ? (
          <img src={main.thumbUrl || main.url} alt="" loading="lazy" />
        ) : (
          <span className="convite-formando__initials">{initialsOf(item.formandoNome)}</span>
        )}
      </button>
      <div className="convite-formando__info">
        <strong className="convite-formando__nome">{nome}</strong>
        {nome !== item.formandoNome && (
          <span className="esteira__muted convite-formando__cadastro" title="Nome cadastrado">
            {item.formandoNome}
          </span>
        )}
        <span className="esteira__muted convite-formando__fotos">
          {item.fotos.length > 0 ? `${item.fotos.length} foto(s)` : "sem foto — escolha um arquivo"}
          {item.selecaoId !== null ? ` · seleção #${item.selecaoId}` : ""}
        </span>
        {item.fotos.length > 1 && (
          <div className="convite-formando__mini">
            {item.fotos.map((f, i) => (
              <button
                key={`${f.fotoId}-${i}`}
                type="button"
                className={`convite-formando__mini-btn${i === 0 ? " is-main" : ""}`}
                title={i === 0 ? `${f.nomeArquivo} — foto principal` : `Usar ${f.nomeArquivo} como principal`}
                onClick={() => onMain(i)}
              >
                <img src={f.thumbUrl || f.url} alt="" loading="lazy" />
                {i === 0 && <StarIcon size={12} className="convite-formando__star" />}
              </button>
            ))}
          </div>
        )}
        <div className="convite-formando__actions">
          <button type="button" className="btn btn--ghost btn--sm" onClick={onNome}>
            <EditIcon size={14} /> Nome
          </button>
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            title="Usar uma foto do computador para este formando"
            onClick={onFoto}
          >
            <ImageIcon size={14} /> Foto
          </button>
        </div>
      </div>
    </div>
  );
}
