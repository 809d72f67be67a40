// The invitation batch from the backend's rows: one item per graduate (or per selection when the
// row has no graduate), its photos in row order, sorted by name.
import type { ConviteFoto, ConviteItem } from "./model";

/** One photo of one graduate, or a graduate without photo. */
export interface ConviteRow {
  formando_id?: number | null;
  formando_nome?: string | null;
  nome_convite?: string | null;
  formando_email?: string | null;
  turma_nome?: string | null;
  turma_codigo?: string | null;
  selecao_id?: number | null;
  foto_id?: number | null;
  nome_arquivo?: string | null;
  url_original?: string | null;
  url_thumbnail?: string | null;
  origem?: string | null;
  convite?: boolean | null;
}

const isSet = (v: unknown) => v !== undefined && v !== null;

export function groupConviteRows(rows: readonly ConviteRow[]): ConviteItem[] {
  const items = new Map<string, ConviteItem>();
  for (const row of rows) {
    const key = isSet(row.formando_id) ? `u${row.formando_id}` : `s${row.selecao_id}`;
    let item = items.get(key);
    if (!item) {
      item = {
        id: key,
        formandoId: row.formando_id ?? null,
        formandoNome: row.formando_nome || "Sem nome",
        nomeConvite: row.nome_convite || null,
        email: row.formando_email || null,
        turmaNome: row.turma_nome ?? null,
        turmaCodigo: row.turma_codigo ?? null,
        selecaoId: row.selecao_id ?? null,
        fotos: [],
        enquadramento: {},
        overrides: {},
        incluir: true,
      };
      items.set(key, item);
    }
    if (isSet(row.foto_id)) {
      const foto: ConviteFoto = {
        fotoId: row.foto_id as number,
        nomeArquivo: row.nome_arquivo || `foto-${row.foto_id}`,
        url: row.url_original ?? "",
        thumbUrl: row.url_thumbnail || row.url_original || "",
        origem: row.origem === "galeria" ? "galeria" : row.convite === true ? "convite" : "selecao",
      };
      item.fotos.push(foto);
    }
  }
  const collator = new Intl.Collator("pt-BR");
  return [...items.values()].sort((a, b) => collator.compare(a.formandoNome, b.formandoNome));
}

/** A reload of the same class keeps each known item's framing, overrides and inclusion, and its
 *  photos when the photo count did not change. */
export function keepItemChoices(previous: readonly ConviteItem[], fresh: readonly ConviteItem[]): ConviteItem[] {
  const old = new Map(previous.map((i) => [i.id, i]));
  return fresh.map((item) => {
    const before = old.get(item.id);
    if (!before) return item;
    return {
      ...item,
      enquadramento: before.enquadramento,
      overrides: before.overrides,
      incluir: before.incluir,
      fotos: before.fotos.length === item.fotos.length ? before.fotos : item.fotos,
    };
  });
}
