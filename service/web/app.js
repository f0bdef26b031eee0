// The live page of the wagon log: the wagons newest first, kept current by the service's
// event stream, with the number correctable in place.
"use strict";

const PAGE_SIZE = 50;
const SEARCH_DELAY_MS = 300;
// The browser retries a dropped stream itself but gives up on an answer that is not a
// stream (a proxy's 502, a restart in progress); then the page starts a new one.
const RESTART_DELAY_MS = 5000;
const THEME_KEY = "railnum.theme";
const TOKEN_KEY = "railnum.token";
const NEEDS_LOOK = new Set(["unread", "doubtful"]);

const byId = (id) => document.getElementById(id);
const list = byId("wagons");
const searchField = byId("search");
const unreadOnly = byId("unread-only");
const olderButton = byId("older");
const rowTemplate = byId("wagon-row");
const editorTemplate = byId("wagon-editor");
const tokenDialog = byId("token-dialog");

const shown = new Map();  // wagon id -> {wagon, row}
let nextPage = null;      // the service's link to the older wagons, null at the end
let loadSequence = 0;     // answers to a search the operator has since changed are dropped
let lastEventRevision = 0;  // where a new stream resumes; the list's revisions do not count

// ---- theme ----

function applyTheme(theme) {
  document.documentElement.dataset.theme = theme;
  byId("theme").textContent = theme === "dark" ? "Light theme" : "Dark theme";
}

function initialTheme() {
  const chosen = localStorage.getItem(THEME_KEY);
  if (chosen === "dark" || chosen === "light") return chosen;
  return matchMedia("(prefers-color-scheme: light)").matches ? "light" : "dark";
}

function toggleTheme() {
  const theme = document.documentElement.dataset.theme === "dark" ? "light" : "dark";
  localStorage.setItem(THEME_KEY, theme);
  applyTheme(theme);
}

// ---- check digit ----

// Weights 2,1,2,1,... over the first seven digits; a two-digit product counts as the sum
// of its digits.
function checkDigitFor(sevenDigits) {
  let sum = 0;
  for (let i = 0; i < 7; ++i) {
    const product = Number(sevenDigits[i]) * (i % 2 === 0 ? 2 : 1);
    sum += product > 9 ? product - 9 : product;
  }
  return (10 - (sum % 10)) % 10;
}

// What the operator has typed so far, judged: {complete, valid, text}.
function judgeNumber(digits) {
  if (digits.length < 8) {
    return {complete: false, valid: false, text: `${digits.length} of 8 digits`};
  }
  const expected = checkDigitFor(digits);
  if (Number(digits[7]) === expected) {
    return {complete: true, valid: true, text: "Check digit is right"};
  }
  return {
    complete: true, valid: false,
    text: `Check digit ${digits[7]} is wrong: the first seven digits give ${expected}`,
  };
}

// ---- talking to the service ----

class ServiceError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// Every failure becomes a ServiceError whose message can be shown as it is.
async function requestJson(url, options = {}) {
  let response;
  try {
    response = await fetch(url, options);
  } catch (error) {
    throw new ServiceError(0, `The service cannot be reached (${error.message})`);
  }
  let body = null;
  try {
    body = await response.json();
  } catch (error) {
    if (response.ok) throw new ServiceError(response.status, "The service sent an unreadable answer");
  }
  if (!response.ok) {
    const reason = body && body.error ? body.error : response.statusText;
    throw new ServiceError(response.status, `${response.status}: ${reason}`);
  }
  return body;
}

function filterQuery() {
  const query = new URLSearchParams();
  const prefix = searchField.value.trim();
  if (prefix) query.set("number", prefix);
  if (unreadOnly.checked) query.set("doubtful", "1");
  return query;
}

function matchesFilters(wagon) {
  const prefix = searchField.value.trim();
  const number = shownNumber(wagon) || "";
  if (prefix && !number.startsWith(prefix)) return false;
  return !unreadOnly.checked || NEEDS_LOOK.has(wagon.status);
}

function showNotice(text) {
  const notice = byId("notice");
  notice.textContent = text;
  notice.hidden = !text;
}

// ---- rows ----

function shownNumber(wagon) {
  return wagon.correction ? wagon.correction.number : wagon.number;
}

function formatSeen(iso) {
  const when = new Date(iso);
  const time = when.toLocaleTimeString(undefined,
    {hour: "2-digit", minute: "2-digit", second: "2-digit", hour12: false});
  if (when.toDateString() === new Date().toDateString()) return time;
  const date = when.toLocaleDateString(undefined, {day: "numeric", month: "short", year: "numeric"});
  return `${date} ${time}`;
}

function fillRow(row, wagon) {
  const part = (name) => row.querySelector(name);
  row.dataset.status = wagon.status;

  const crop = part(".crop");
  if (wagon.crop) {
    if (crop.getAttribute("src") !== wagon.crop) crop.src = wagon.crop;
    crop.alt = `Number plate of wagon ${wagon.id}`;
    crop.hidden = false;
  } else {
    crop.removeAttribute("src");
    crop.hidden = true;
  }
  part(".crop-box").classList.toggle("no-crop", !wagon.crop);

  const number = shownNumber(wagon);
  part(".number").textContent = number || "unread";
  part(".number").classList.toggle("missing", !number);
  const readerNumber = part(".reader-number");
  readerNumber.textContent = wagon.correction ? wagon.number || "unread" : "";
  readerNumber.hidden = !wagon.correction;

  part(".status").textContent = wagon.status;
  part(".confidence").textContent = `${wagon.confidence}%`;
  const seenAt = wagon.last ? wagon.last.time : wagon.logged;
  part(".seen").dateTime = seenAt;
  part(".seen").textContent = formatSeen(seenAt);
  const source = String(wagon.source || "");
  part(".source").textContent = source.split("/").pop();
  part(".source").title = source;
}

function newRow(wagon) {
  const row = rowTemplate.content.firstElementChild.cloneNode(true);
  row.dataset.id = wagon.id;
  row.querySelector(".number").addEventListener("click", () => openEditor(row));
  row.addEventListener("keydown", (event) => onRowKey(event, row));
  return row;
}

// The list stays in id order, newest first; a wagon older than the last one shown
// belongs to a page not yet loaded, unless there is none.
function placeRow(row, id) {
  for (const other of list.children) {
    if (Number(other.dataset.id) < id) {
      list.insertBefore(row, other);
      return true;
    }
  }
  if (nextPage) return false;
  list.appendChild(row);
  return true;
}

// Shows a wagon, new or again; an answer older than what is shown is ignored, so the list
// and the stream can race without undoing a correction.
function showWagon(wagon, live) {
  const known = shown.get(wagon.id);
  if (known) {
    if (known.wagon.revision > wagon.revision) return;
    known.wagon = wagon;
    fillRow(known.row, wagon);
    if (live) markArrived(known.row);
  } else {
    // Only a wagon not yet listed is held to the filters: a listed one that a correction
    // takes out of "unread only" stays in sight of the operator who made it.
    if (live && !matchesFilters(wagon)) return;
    const row = newRow(wagon);
    fillRow(row, wagon);
    if (!placeRow(row, wagon.id)) return;
    shown.set(wagon.id, {wagon, row});
    if (live) markArrived(row);
  }
  updateCounter();
}

function markArrived(row) {
  row.classList.remove("arrived");
  void row.offsetWidth;  // restarts the fade when the same row changes twice in a row
  row.classList.add("arrived");
}

function updateCounter() {
  let unread = 0;
  let doubtful = 0;
  for (const {wagon} of shown.values()) {
    if (wagon.status === "unread") ++unread;
    if (wagon.status === "doubtful") ++doubtful;
  }
  const counter = byId("counter");
  counter.replaceChildren();
  for (const [count, status, after] of [[unread, "unread", ", "], [doubtful, "doubtful", " in view"]]) {
    const item = document.createElement("span");
    item.className = `count ${status}`;
    item.dataset.count = count;
    item.textContent = `${count} ${status}`;
    counter.append(item, after);
  }
  const empty = byId("empty");
  empty.hidden = shown.size > 0;
  empty.textContent = filterQuery().toString() ? "No wagons match." : "No wagons logged yet.";
}

// ---- loading ----

// A new search empties the list at once, so that wagons arriving while it loads are kept
// and merged with the answer.
async function loadWagons(url, replace) {
  const sequence = ++loadSequence;
  if (replace) {
    list.replaceChildren();
    shown.clear();
    nextPage = null;
    olderButton.hidden = true;
  }
  olderButton.disabled = true;
  try {
    const page = await requestJson(url);
    if (sequence !== loadSequence) return;
    nextPage = null;  // this page's wagons go after the ones shown
    for (const wagon of page.wagons) showWagon(wagon, false);
    nextPage = page.next;
    olderButton.hidden = !nextPage;
    showNotice("");
    updateCounter();
  } catch (error) {
    if (sequence === loadSequence) showNotice(`Could not load the wagons. ${error.message}`);
  } finally {
    olderButton.disabled = false;
  }
}

function reloadForFilters() {
  const query = filterQuery();
  byId("export").href = `/api/wagons.csv?${query}`;
  query.set("limit", PAGE_SIZE);
  loadWagons(`/api/wagons?${query}`, true);
}

let searchTimer = 0;
function onSearchInput() {
  // Numbers are digits only; anything else would only ever match nothing.
  searchField.value = searchField.value.replace(/\D/g, "");
  clearTimeout(searchTimer);
  searchTimer = setTimeout(reloadForFilters, SEARCH_DELAY_MS);
}

// ---- live events ----

function setConnection(state) {
  const indicator = byId("connection");
  indicator.dataset.state = state;
  indicator.textContent = state;
}

function followEvents() {
  const url = lastEventRevision ? `/api/events?after=${lastEventRevision}` : "/api/events";
  const events = new EventSource(url);
  events.addEventListener("open", () => setConnection("live"));
  events.addEventListener("wagon", (event) => {
    lastEventRevision = Number(event.lastEventId) || lastEventRevision;
    try {
      showWagon(JSON.parse(event.data), true);
    } catch (error) {
      showNotice(`The service sent an unreadable wagon: ${error.message}`);
    }
  });
  events.addEventListener("error", () => {
    if (events.readyState === EventSource.CLOSED) {
      setConnection("offline");
      setTimeout(followEvents, RESTART_DELAY_MS);
    } else {
      setConnection("reconnecting");
    }
  });
}

// ---- correcting ----

function onRowKey(event, row) {
  if (event.target !== row) return;  // keys typed in the editor are the editor's
  if (event.key === "Enter") {
    event.preventDefault();
    openEditor(row);
  } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
    event.preventDefault();
    const next = event.key === "ArrowDown" ? row.nextElementSibling : row.previousElementSibling;
    if (next) next.focus();
  }
}

function openEditor(row) {
  // One correction at a time: a second editor would leave the first one's digits unsaved
  // out of sight.
  for (const other of list.querySelectorAll(".editor")) {
    if (other.parentElement !== row) other.remove();
  }
  let editor = row.querySelector(".editor");
  if (!editor) {
    editor = editorTemplate.content.firstElementChild.cloneNode(true);
    wireEditor(editor, row);
    row.append(editor);
  }
  const field = editor.querySelector(".digits");
  field.value = shownNumber(shown.get(Number(row.dataset.id)).wagon) || "";
  showVerdict(editor, judgeNumber(field.value));
  field.focus();
  field.select();
}

function closeEditor(row) {
  const editor = row.querySelector(".editor");
  if (editor) editor.remove();
  row.focus();
}

function showVerdict(editor, verdict, serviceMessage) {
  const text = editor.querySelector(".verdict");
  text.textContent = serviceMessage || verdict.text;
  text.dataset.kind = serviceMessage ? "error" : verdict.valid ? "ok" : verdict.complete ? "error" : "";
  editor.querySelector(".save").disabled = !verdict.valid;
  editor.querySelector(".save-anyway").hidden = !verdict.complete || verdict.valid;
}

function wireEditor(editor, row) {
  const field = editor.querySelector(".digits");
  field.addEventListener("input", () => {
    field.value = field.value.replace(/\D/g, "").slice(0, 8);
    showVerdict(editor, judgeNumber(field.value));
  });
  editor.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      closeEditor(row);
    }
  });
  editor.querySelector(".cancel").addEventListener("click", () => closeEditor(row));
  editor.addEventListener("submit", (event) => {
    event.preventDefault();
    // Enter saves only a number whose check digit holds; any other takes "Save anyway".
    if (judgeNumber(field.value).valid) saveCorrection(row, editor, field.value, false);
  });
  editor.querySelector(".save-anyway").addEventListener("click",
    () => saveCorrection(row, editor, field.value, true));
}

async function saveCorrection(row, editor, number, override) {
  const id = Number(row.dataset.id);
  for (const button of editor.querySelectorAll("button")) button.disabled = true;
  try {
    const wagon = await postCorrection(id, number, override);
    showWagon(wagon, true);
    closeEditor(row);
  } catch (error) {
    if (!editor.isConnected) return;
    for (const button of editor.querySelectorAll("button")) button.disabled = false;
    const verdict = judgeNumber(number);
    // The service has the last word on the check digit; its refusal can still be overridden.
    if (error.status === 422) verdict.valid = false;
    showVerdict(editor, verdict, error.message);
    editor.querySelector(".digits").focus();
  }
}

// Posts with the operator's token, asking for it when there is none or the service
// refused it; throws a ServiceError when the correction was not saved.
async function postCorrection(id, number, override) {
  let reason = "Corrections are saved with the operator's token.";
  for (;;) {
    let token = sessionStorage.getItem(TOKEN_KEY);
    if (!token) {
      token = await askForToken(reason);
      if (!token) throw new ServiceError(0, "Not saved: no token was given.");
      sessionStorage.setItem(TOKEN_KEY, token);
    }
    try {
      return await requestJson(`/api/wagons/${id}/correction`, {
        method: "POST",
        headers: {"Content-Type": "application/json", "Authorization": `Bearer ${token}`},
        body: JSON.stringify({number, override}),
      });
    } catch (error) {
      if (error.status !== 401 && error.status !== 403) throw error;
      sessionStorage.removeItem(TOKEN_KEY);
      // A 403 means the service takes no corrections at all: another token cannot help now.
      if (error.status === 403) throw new ServiceError(403, `Corrections are turned off on this service (${error.message}).`);
      reason = `The service refused that token (${error.message}). Enter it again.`;
    }
  }
}

function askForToken(reason) {
  byId("token-reason").textContent = reason;
  const field = byId("token");
  field.value = "";
  tokenDialog.returnValue = "";
  tokenDialog.showModal();
  return new Promise((resolve) => {
    tokenDialog.addEventListener("close", () => {
      resolve(tokenDialog.returnValue === "ok" ? field.value.trim() : "");
    }, {once: true});
  });
}

// ---- start ----

applyTheme(initialTheme());
byId("theme").addEventListener("click", toggleTheme);
byId("filters").addEventListener("submit", (event) => event.preventDefault());
searchField.addEventListener("input", onSearchInput);
unreadOnly.addEventListener("change", reloadForFilters);
olderButton.addEventListener("click", () => loadWagons(nextPage, false));
// The stream opens before the first page loads, so no wagon falls between the two.
followEvents();
reloadForFilters();
