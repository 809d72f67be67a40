// Gallery and class calls that the studio, the Esteira, the invitations and the video screens share.
import { listOf, keyOf, readAllPages } from "./answers";
import { pathOf, ROUTES } from "./contract.mjs";
import { buildQuery } from "./query";
import type { ApiRecord, Galeria, GaleriaInput, Id, PlanoOuExtra, Turma } from "./records";
import { apiRequest } from "./request";

export const CLASS_PAGE_LIMIT = 1000;

export async function createGallery(record: GaleriaInput): Promise<Galeria> {
  return keyOf<Galeria>(await apiRequest(pathOf(ROUTES.createGallery), { method: "POST", body: record }), "galeria");
}

export async function listAvailablePlans(classId?: number | null): Promise<PlanoOuExtra[]> {
  return listOf(
    await apiRequest(`${pathOf(ROUTES.availablePlans)}${buildQuery([["codigo_turma_id", classId, true]])}`),
    "planos",
  );
}

export async function getGalleryPhotoIndex(id: Id, signal?: AbortSignal): Promise<ApiRecord[]> {
  return listOf(await apiRequest(pathOf(ROUTES.galleryPhotoIndex, { id }), { signal }), "fotos");
}

/** Every class of the tenant, page by page. */
export function listClasses(): Promise<Turma[]> {
  return readAllPages(CLASS_PAGE_LIMIT, async (page) =>
    listOf<Turma>(
      await apiRequest(
        `${pathOf(ROUTES.classes)}${buildQuery([
          ["page", page],
          ["limit", CLASS_PAGE_LIMIT],
        ])}`,
      ),
      "data",
    ),
  );
}
