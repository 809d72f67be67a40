// Root of every child window: its own providers around the view named by the page address.
export { ChildWindowRoot, type ChildWindowRootProps } from "./childwindows/ChildWindowRoot";
