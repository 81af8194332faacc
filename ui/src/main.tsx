// Entry of the front end: applies the stored theme and display scale before anything is drawn,
// renders the root and starts the first-render report.
import "./index.css";
import { themeStore } from "./lib/theme";
import { createRoot } from "react-dom/client";
import { App, reportFirstRender } from "./app/App";

themeStore();

const container = document.getElementById("root");
if (container) {
  createRoot(container).render(<App />);
  reportFirstRender();
}
