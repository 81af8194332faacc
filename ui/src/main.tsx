// Entry of the front end: applies the stored theme and display scale before anything is drawn,
// asks for the start-up data, renders the root and starts the first-render report.
import "./index.css";
import { themeStore } from "./lib/theme";
import { createRoot } from "react-dom/client";
import { App, reportFirstRender } from "./app/App";
import { api } from "./lib/api";

themeStore();

const container = document.getElementById("root");
if (container) {
  // Asked for here rather than from the provider's effect, which runs only after "Loading…" is
  // painted: the answer is on its way while the script renders and paints the first frame.
  const bootstrap = api.bootstrap();
  // The provider shows a failure; until it takes the promise, this keeps it from being unhandled.
  bootstrap.catch(() => undefined);
  createRoot(container).render(<App bootstrap={bootstrap} />);
  reportFirstRender();
}
