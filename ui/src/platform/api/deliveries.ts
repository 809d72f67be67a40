// Delivery calls that the studio, the Esteira and the invitations share.
import { pathOf, ROUTES } from "./contract.mjs";
import { buildQuery } from "./query";
import type { ApiRecord, Id } from "./records";
import { apiRequest } from "./request";

export interface DeliveryListOptions {
  page?: number;
  pageSize?: number;
  status?: string | null;
  search?: string | null;
  orderBy?: string | null;
  selecao_id?: Id | null;
}

export const listDeliveries = (opts: DeliveryListOptions = {}) =>
  apiRequest<ApiRecord>(
    `${pathOf(ROUTES.deliveries)}${buildQuery([
      ["page", opts.page ?? 1],
      ["pageSize", opts.pageSize ?? 100],
      ["status", opts.status, true],
      ["search", opts.search, true],
      ["orderBy", opts.orderBy, true],
      ["selecao_id", opts.selecao_id, true],
    ])}`,
  );

export const listDeliveryPhotos = (id: Id) => apiRequest<unknown>(pathOf(ROUTES.deliveryPhotos, { id }));
export const createDelivery = (record: unknown) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.createDelivery), { method: "POST", body: record });
export const updateDelivery = (id: Id, changes: unknown) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.updateDelivery, { id }), { method: "PUT", body: changes });
export const notifyDelivery = (id: Id) =>
  apiRequest<ApiRecord>(pathOf(ROUTES.notifyDelivery, { id }), { method: "POST", body: {} });
