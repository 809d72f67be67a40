// The Esteira's own backend call: the finished selections it can take up, searched and paged.
import { apiRequest, buildQuery, pathOf, ROUTES, type ApiRecord } from "../../platform/api";

export interface PipelineSelectionOptions {
  search?: string | null;
  page?: number;
  page_size?: number;
}

export const listSelectionsForPipeline = (opts: PipelineSelectionOptions = {}) =>
  apiRequest<ApiRecord>(
    `${pathOf(ROUTES.pipelineSelections)}${buildQuery([
      ["search", opts.search, true],
      ["page", opts.page ?? 1],
      ["page_size", opts.page_size ?? 24],
    ])}`,
  );
