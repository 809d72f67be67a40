// Deliveries as the backend answers them (own fields in PascalCase, joined ones in snake_case),
// their statuses and the sidebar's status chips.

export interface EntregaFoto {
  Id: number;
  NomeArquivo?: string | null;
  UrlArquivo?: string | null;
  UrlThumbnail?: string | null;
  TamanhoBytes?: number | null;
  QtdDownloads?: number | null;
}

export interface Entrega {
  Id: number;
  Status?: string | null;
  PermiteDownload?: boolean | number | null;
  Token?: string | null;
  SelecaoId?: number | null;
  DataExpiracao?: string | null;
  QtdDownloads?: number | null;
  formando_nome?: string | null;
  formando_avatar?: string | null;
  turma_nome?: string | null;
  data_sessao?: string | null;
  qtd_fotos?: number | null;
  fotos?: EntregaFoto[] | null;
}

export interface EntregaMetrics {
  pendentes: number;
  disponiveis: number;
  entregues: number;
  expiradas: number;
}

export const deliveryStatuses = ["Pendente", "Disponível", "Entregue", "Expirada", "Cancelada"] as const;

/** The badge class of a delivery status. */
export function deliveryStatusClass(status: string | null | undefined): string {
  switch (status) {
    case "Disponível":
      return "status--ok";
    case "Entregue":
      return "status--info";
    case "Pendente":
      return "status--warn";
    default:
      return "status--muted";
  }
}

export const deliveryStatusFilters: ReadonlyArray<{ value: string; label: string }> = [
  { value: "", label: "Todas" },
  { value: "Pendente", label: "Pendentes" },
  { value: "Disponível", label: "Disponíveis" },
  { value: "Entregue", label: "Entregues" },
  { value: "Expirada", label: "Expiradas" },
  { value: "Cancelada", label: "Canceladas" },
];

export const deliveryName = (e: Pick<Entrega, "Id" | "formando_nome">) => e.formando_nome || `Entrega #${e.Id}`;
