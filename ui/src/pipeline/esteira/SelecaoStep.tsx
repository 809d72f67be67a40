// Seleção step: finished selections, searched and paged; picking one fills the Esteira with the
// photos the graduate selected.
import { useEffect, useRef, useState } from "react";
import { ImageWithFallback } from "../../platform/ui/ImageWithFallback";
import { SearchIcon } from "../../platform/ui/icons";
import { initialsOf, resolveDashboardUrl } from "../../platform/ui/format";
import { useToast } from "../../platform/ui/Toast";
import { getSelection, listDeliveries, listSelectionPhotos, type ApiRecord } from "../../platform/api";
import { listSelectionsForPipeline } from "./api";
import { errorText } from "./editJob";
import type { StepProps } from "./stepContract";
import type { EsteiraFoto, EsteiraState } from "./state";
import { useStepNav } from "../../platform/ui/stepNav";

export const SEARCH_DEBOUNCE_MS = 350;
export const SELECTION_PAGE_SIZE = 24;

const truthy = (v: unknown) => v === true || v === 1 || v === "1" || v === "true";
const text = (v: unknown): string | null =>
  typeof v === "string" && v !== "" ? v : typeof v === "number" ? String(v) : null;
const messageOf = (err: unknown, fallback: string) =>
  (err instanceof Error || typeof err === "string" ? errorText(err) : "") || fallback;

/** The Esteira's photos and summary of a selection record; null when no photo was selected. */
export async function loadSelectionForPipeline(sel: ApiRecord): Promise<Partial<EsteiraState> | null> {
  const id = Number(sel.id ?? sel.Id);
  const photos = (await listSelectionPhotos(id)).filter((p) => truthy(p.selecionada));
  if (photos.length === 0) return null;
  const fotos: EsteiraFoto[] = photos.map((p) => {
    const urlOriginal = text(p.url_original);
    return {
      selecaoFotoId: Number(p.id),
      nomeArquivo: String(p.nome_arquivo ?? ""),
      urlThumbnail: text(p.url_thumbnail),
      urlOriginal,
      fonte: urlOriginal ? { tipo: "s3" } : { tipo: "nao-encontrada" },
      adj: null,
      decisao: "editar",
    };
  });
  let entregaId: number | null = null;
  try {
    const answer = await listDeliveries({ selecao_id: id, pageSize: 50 });
    const items = (
      Array.isArray(answer)
        ? answer
        : Array.isArray(answer?.items)
          ? answer.items
          : Array.isArray(answer?.data)
            ? answer.data
            : []
    ) as ApiRecord[];
    const open = items.find((e) => (e.Status ?? e.status) !== "Cancelada");
    if (open) entregaId = Number(open.Id ?? open.id);
  } catch {
    // no delivery known: one is created at the end
  }
  return {
    selecaoId: id,
    selecaoResumo: {
      formandoNome: text(sel.formando_nome),
      servicoNome: text(sel.servico_nome),
      turmaNome: text(sel.turma_nome),
      avatarUrl: text(sel.formando_avatar),
      totalSelecionadas: fotos.length,
    },
    fotos,
    entregaId: entregaId !== null && Number.isFinite(entregaId) ? entregaId : null,
  };
}

export function SelecaoStep({
  state,
  update,
  onNext,
  initialSelecaoId,
}: StepProps & { initialSelecaoId: number | null }) {
  const { notify } = useToast();
  const [typed, setTyped] = useState("");
  const [search, setSearch] = useState("");
  const [page, setPage] = useState(1);
  const [items, setItems] = useState<ApiRecord[]>([]);
  const [totalPages, setTotalPages] = useState(1);
  const [total, setTotal] = useState(0);
  const [loading, setLoading] = useState(true);
  const [picking, setPicking] = useState<number | null>(null);
  const initialDone = useRef(false);

  useStepNav(null, []);

  useEffect(() => {
    const t = setTimeout(() => {
      setSearch(typed.trim());
      setPage(1);
    }, SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(t);
  }, [typed]);

  useEffect(() => {
    let live = true;
    setLoading(true);
    listSelectionsForPipeline({ search: search || undefined, page, page_size: SELECTION_PAGE_SIZE })
      .then((answer) => {
        if (!live) return;
        setItems(Array.isArray(answer?.items) ? (answer.items as ApiRecord[]) : []);
        setTotalPages(Number(answer?.total_pages) || 1);
        setTotal(Number(answer?.total) || 0);
      })
      .catch((err) => live && notify(messageOf(err, "Não foi possível carregar as seleções."), "error"))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [search, page, notify]);

  const pick = async (sel: ApiRecord, failure = "Não foi possível carregar as fotos da seleção.") => {
    const id = Number(sel.id ?? sel.Id);
    setPicking(id);
    try {
      const partial = await loadSelectionForPipeline(sel);
      if (!partial) {
        notify("Esta seleção não tem fotos selecionadas pelo cliente.", "info");
        return;
      }
      update(partial);
      if (partial.entregaId !== null && partial.entregaId !== undefined) {
        notify(`Esta seleção já tem a entrega #${partial.entregaId}   as fotos serão adicionadas a ela.`, "info");
      }
      onNext();
    } catch (err) {
      notify(messageOf(err, failure), "error");
    } finally {
      setPicking(null);
    }
  };

  useEffect(() => {
    if (initialDone.current || initialSelecaoId === null || initialSelecaoId === state.selecaoId) return;
    initialDone.current = true;
    getSelection(initialSelecaoId)
      .then((sel) => pick({ ...sel, id: sel?.id ?? sel?.Id ?? initialSelecaoId }))
      .catch((err) => notify(messageOf(err, "Não foi possível abrir a seleção."), "error"));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [initialSelecaoId]);

  return (
    <section className="esteira-step">
      <h2>Escolha a seleção</h2>
      <p className="esteira__muted">
        Somente seleções <b>concluídas</b> aparecem aqui. A esteira usa as fotos que o cliente marcou como selecionadas.
      </p>
      <label className="esteira-search">
        <SearchIcon size={16} />
        <input
          className="input"
          placeholder="Buscar por formando, turma ou nº da seleção…"
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
        />
      </label>
      {loading ? (
        <p className="esteira__loading">
          <span className="spinner" /> Carregando seleções…
        </p>
      ) : items.length === 0 ? (
        <div className="esteira-empty">
          <strong>{search ? "Nenhuma seleção encontrada" : "Nenhuma seleção concluída"}</strong>
          <span>
            {search
              ? "Tente outro termo de busca."
              : "Quando um cliente finalizar a seleção de fotos, ela aparece aqui."}
          </span>
        </div>
      ) : (
        <div className="esteira-selecoes">
          {items.map((s) => {
            const id = Number(s.id ?? s.Id);
            const nome = text(s.formando_nome) ?? `Seleção #${id}`;
            return (
              <button
                key={id}
                type="button"
                className={`esteira-selecao${state.selecaoId === id ? " is-active" : ""}`}
                disabled={picking !== null}
                onClick={() => void pick(s)}
              >
                <ImageWithFallback
                  className="esteira-selecao__avatar"
                  src={resolveDashboardUrl(text(s.formando_avatar)) ?? ""}
                  alt=""
                  fallback={<span className="esteira__avatar esteira__avatar--initials">{initialsOf(nome)}</span>}
                />
                <span className="esteira-selecao__text">
                  <strong>{nome}</strong>
                  <span className="esteira__muted">
                    #{id}
                    {text(s.turma_nome) && ` · ${text(s.turma_nome)}`}
                    {text(s.servico_nome) && ` · ${text(s.servico_nome)}`}
                  </span>
                  <span className="esteira__count">{Number(s.fotos_selecionadas) || 0} selecionadas</span>
                </span>
                {picking === id && <span className="spinner" />}
              </button>
            );
          })}
        </div>
      )}
      {totalPages > 1 && items.length > 0 && (
        <div className="esteira-pager">
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            disabled={page <= 1 || loading}
            onClick={() => setPage((p) => p - 1)}
          >
            ‹ Anterior
          </button>
          <span>
            Página {page} de {totalPages} · {total} seleção(ões)
          </span>
          <button
            type="button"
            className="btn btn--ghost btn--sm"
            disabled={page >= totalPages || loading}
            onClick={() => setPage((p) => p + 1)}
          >
            Próxima ›
          </button>
        </div>
      )}
    </section>
  );
}
