import { render } from "preact";
import "./styles.css";
import { AppShell } from "./shell/AppShell";
import { KeyViewerOverlay } from "./keyviewer/KeyViewerOverlay";
import { MonitorWindow } from "./views/MonitorWindow";
import { ignorePressesOnUnavailableControls } from "./components/unavailable";

// The three windows show the same page; the address fragment, read once at start, picks the view.
const root = document.getElementById("root");
if (root) {
  const fragment = window.location.hash;
  if (fragment === "#keyviewer") {
    document.documentElement.setAttribute("data-window", "keyviewer");
    // Its only words, the key names and the grid's name, are English whatever the interface language.
    document.documentElement.setAttribute("lang", "en");
    render(<KeyViewerOverlay />, root);
  } else if (fragment === "#monitor") {
    render(<MonitorWindow />, root);
  } else {
    ignorePressesOnUnavailableControls();
    render(<AppShell />, root);
  }
}
