// Upload core of the page: the shared queue store, file preparation and the transfer calls.
export * from "./blobs";
export * from "./canvas";
export * from "../files/localFile";
export * from "./options";
export * from "./orientation";
export * from "./prepare";
export * from "./variantJobs";
export * from "./queue";
export * from "./transfer";
export * from "./history";
export * from "./gallery";
export * from "./pickers";
export * from "./nativeDrop";
export * from "./UploadProvider";
export * from "./UploadDropzone";
export * from "./UploadScreens";
