// Stand-in page script, used until the real front end is built into the executable.
const root = document.getElementById("root");
const view = location.hash === "#monitor" ? "monitor" : location.hash === "#keyviewer" ? "keyviewer" : "main";
if (view === "keyviewer") root.setAttribute("data-window", "keyviewer");
const title = document.createElement("h1");
title.textContent = "Qel";
const note = document.createElement("p");
note.textContent = view === "main" ? "The launcher interface is not built into this copy." : view;
root.append(title, note);
