// The viewer page: opens an archive chosen or dropped, shows its table as
// unzub -l lays it out with each entry's verdict, shows an entry as code
// page 437 text, and downloads one entry or all of them as a zip. Everything
// happens in the page: the archive is never sent anywhere.
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);
  // Entries larger than this are shown only in part as text.
  const TEXT_LIMIT = 1 << 20;
  let archive = null;
  let opened = null; // the File or bytes last opened, to open again with another scan setting
  let verdicts = []; // test's entry records, by entry index
  let opens = 0; // archives shown so far, in the body's data-opened

  function setStatus(text) {
    $("status").textContent = text;
  }

  // MM-DD-YY, the listing's date; years from 2000 on as the year modulo 100.
  function shortDate(packed) {
    const date = Math.floor(packed / 65536);
    const two = (n) => String(n).padStart(2, "0");
    return `${two((date >> 5) & 15)}-${two(date & 31)}-${two(((date >> 9) + 1980) % 100)}`;
  }

  function cell(text, className) {
    const td = document.createElement("td");
    td.textContent = text;
    if (className) td.className = className;
    return td;
  }

  function button(label, title, action) {
    const b = document.createElement("button");
    b.type = "button";
    b.textContent = label;
    b.title = title;
    b.addEventListener("click", (event) => {
      event.stopPropagation();
      action();
    });
    return b;
  }

  function eventRow(record) {
    const tr = document.createElement("tr");
    tr.className = "event";
    const text = record.type === "damaged_header"
      ? `damaged header at offset ${record.offset}: ${record.reason}`
      : `scan: ${record.bytes} bytes skipped to offset ${record.next_offset}`;
    const td = cell(text);
    td.colSpan = 9;
    tr.append(td);
    return tr;
  }

  function entryRow(entry) {
    const tested = verdicts[entry.index];
    const tr = document.createElement("tr");
    tr.tabIndex = 0;
    tr.dataset.index = String(entry.index);
    if (!tested.sound) tr.className = "damaged";
    const problems = entry.problems.length ? ` (${entry.problems.join("; ")})` : "";
    tr.title = `${entry.name}: ${tested.status}${problems}`;
    const actions = document.createElement("td");
    actions.className = "actions";
    actions.append(button("View", `Show ${entry.name} as text`, () => view(entry)),
                   button("Download", `Download ${entry.name}`, () => download(entry)));
    tr.append(cell(entry.name), cell(String(entry.original_size), "num"),
              cell(String(entry.compressed_size), "num wide"),
              cell(entry.ratio === null ? "" : `${entry.ratio.toFixed(1)}%`, "num"), cell(entry.method_name, "wide"),
              cell(entry.crc, "wide"), cell(shortDate(entry.dos_datetime), "wide"),
              cell(tested.status, tested.sound ? "status status-done" : "status"), actions);
    return tr;
  }

  function show() {
    const rows = $("rows");
    rows.replaceChildren();
    const tested = archive.test();
    verdicts = tested.filter((r) => r.type === "entry");
    for (const record of tested) {
      if (record.type === "entry") rows.append(entryRow(archive.entries[verdicts.indexOf(record)]));
      else if (record.type !== "archive") rows.append(eventRow(record));
    }
    const totals = tested[tested.length - 1];
    const summary = archive.summary;
    const tr = document.createElement("tr");
    tr.append(cell(`${summary.entries} ${summary.entries === 1 ? "entry" : "entries"}`),
              cell(String(summary.original_size), "num"), cell(String(summary.compressed_size), "num wide"), cell(""),
              cell("", "wide"), cell("", "wide"), cell("", "wide"), cell(totals.sound ? "sound" : `${totals.not_sound} not sound`), cell(""));
    $("totals").replaceChildren(tr);
    $("caption").textContent = summary.archive;
    $("listing").hidden = false;
    $("actions").hidden = summary.entries === 0;
    const damage = totals.walk_clean ? "" : ", damaged header";
    setStatus(`${summary.archive}: ${summary.entries} ${summary.entries === 1 ? "entry" : "entries"}, ` +
              `${totals.not_sound} not sound${damage}: ${totals.sound ? "sound" : "damaged"}.`);
  }

  async function openArchive(input) {
    opened = input;
    closeView();
    if (archive) archive.close();
    archive = null;
    setStatus(`Opening ${input.name || "archive"}…`);
    try {
      archive = await Zub.open(input, { scan: $("scan").checked });
      show();
    } catch (error) {
      $("listing").hidden = true;
      $("actions").hidden = true;
      setStatus(`Cannot open ${input.name || "the archive"}: ${error.message}`);
    }
    document.body.dataset.opened = String(++opens);
  }

  function save(name, blob) {
    const url = URL.createObjectURL(blob);
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // A name that every system writes as one file: no folder parts, no
  // control characters, never empty or a dot alone.
  function fileName(name) {
    const safe = name.replace(/[\u0000-\u001f\u007f/\\:*?"<>|]/g, "_");
    return safe === "" || safe === "." || safe === ".." ? "_" + safe : safe;
  }

  function download(entry) {
    const { data, status } = archive.read(entry);
    save(fileName(entry.name), new Blob([data], { type: "application/octet-stream" }));
    setStatus(`${entry.name}: ${data.length} bytes, ${status}.`);
  }

  // Every entry that has data (an unknown method has none), damaged ones
  // too, as unzub -d keeps them; a name met again gets " (2)", " (3)", ...
  function downloadAll() {
    const files = {};
    let damaged = 0;
    let count = 0;
    for (const entry of archive.entries) {
      if (entry.method > 1) continue;
      const { data, sound } = archive.read(entry);
      if (!sound) ++damaged;
      let name = fileName(entry.name);
      for (let n = 2; Object.prototype.hasOwnProperty.call(files, name); ++n) name = `${fileName(entry.name)} (${n})`;
      const options = {};
      if (entry.datetime) options.mtime = new Date(entry.datetime);
      files[name] = [data, options];
      ++count;
    }
    const base = (archive.summary.archive || "archive").replace(/\.zub$/i, "");
    save(`${fileName(base)}.zip`, new Blob([fflate.zipSync(files, { level: 6 })], { type: "application/zip" }));
    setStatus(`${count} ${count === 1 ? "entry" : "entries"} in the zip${damaged ? `, ${damaged} of them damaged` : ""}.`);
  }

  // Each byte's glyph, from the library's code page 437 table.
  let glyphs = null;

  // Text as DOS wrote it: CR LF (or a CR or LF alone) ends a line, TAB is a
  // tab, a Ctrl-Z ends the text; every other byte is its glyph, the control
  // bytes' among them (an ESC shows as ←).
  function dosText(bytes) {
    if (glyphs === null) glyphs = Zub.cp437ToString(Uint8Array.from({ length: 256 }, (_, i) => i));
    const out = [];
    for (let i = 0; i < bytes.length; ++i) {
      const b = bytes[i];
      if (b === 0x0d) {
        out.push("\n");
        if (bytes[i + 1] === 0x0a) ++i;
      } else if (b === 0x0a) out.push("\n");
      else if (b === 0x09) out.push("\t");
      else if (b === 0x1a) break;
      else out.push(glyphs[b]);
    }
    return out.join("");
  }

  function view(entry) {
    const { data, status } = archive.read(entry);
    const shown = data.length > TEXT_LIMIT ? data.subarray(0, TEXT_LIMIT) : data;
    $("text").textContent = dosText(shown);
    $("viewer-title").textContent = `${entry.name} (${status}${data.length > TEXT_LIMIT ? ", first 1 MiB" : ""})`;
    $("viewer").hidden = false;
    $("viewer").dataset.index = String(entry.index);
    $("text").focus();
  }

  function closeView() {
    const index = $("viewer").dataset.index;
    $("viewer").hidden = true;
    $("text").textContent = "";
    const row = index !== undefined ? document.querySelector(`tr[data-index="${index}"]`) : null;
    if (row) row.focus();
  }

  function rowKeys(event) {
    const row = event.target.closest("tbody tr[data-index]");
    if (!row || event.target !== row) return;
    const entry = archive.entries[Number(row.dataset.index)];
    const rows = [...document.querySelectorAll("tbody tr[data-index]")];
    const at = rows.indexOf(row);
    if (event.key === "ArrowDown" && at + 1 < rows.length) rows[at + 1].focus();
    else if (event.key === "ArrowUp" && at > 0) rows[at - 1].focus();
    else if (event.key === "Enter") view(entry);
    else if (event.key === "d" || event.key === "D") download(entry);
    else return;
    event.preventDefault();
  }

  function start() {
    $("file").addEventListener("change", () => {
      const file = $("file").files[0];
      if (file) openArchive(file);
    });
    $("scan").addEventListener("change", () => {
      if (opened) openArchive(opened);
    });
    const drop = $("drop");
    drop.addEventListener("dragover", (event) => {
      event.preventDefault();
      drop.classList.add("over");
    });
    drop.addEventListener("dragleave", () => drop.classList.remove("over"));
    document.addEventListener("dragover", (event) => event.preventDefault());
    document.addEventListener("drop", (event) => {
      event.preventDefault();
      drop.classList.remove("over");
      const file = event.dataTransfer.files[0];
      if (file) openArchive(file);
    });
    $("zip").addEventListener("click", downloadAll);
    $("viewer-close").addEventListener("click", closeView);
    $("rows").addEventListener("keydown", rowKeys);
    $("rows").addEventListener("dblclick", (event) => {
      const row = event.target.closest("tr[data-index]");
      if (row) view(archive.entries[Number(row.dataset.index)]);
    });
    document.addEventListener("keydown", (event) => {
      if (event.key === "Escape" && !$("viewer").hidden) closeView();
    });
    Zub.ready().then(() => document.body.setAttribute("data-ready", "true"),
                     (error) => setStatus(`The decoder did not load: ${error.message}`));
  }

  start();
})();
