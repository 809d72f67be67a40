import { createRoot } from "react-dom/client";
import { bootWindow } from "./app/boot";
import { exposeUploadCore } from "./platform/uploads/devtools";
import "./styles/app.css";

exposeUploadCore();

const container = document.getElementById("root");
if (container) bootWindow(createRoot(container));
