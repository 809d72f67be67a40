import { createRoot } from "react-dom/client";
import { bootWindow } from "./platform/boot";
import "./styles/app.css";

const container = document.getElementById("root");
if (container) bootWindow(createRoot(container));
