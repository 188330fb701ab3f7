// The package's API over the WebAssembly module. This file is the body
// shared by the package's three forms (ES module, CommonJS, classic script);
// web/tools/assemble.mjs wraps it with the module's loader and the form's
// export lines. It defines `zubApi(ZubCore)`, which returns the exports.

// eslint-disable-next-line no-unused-vars
function zubApi(ZubCore) {
  "use strict";

  const VERDICT_WORDS = ["done", "CRC error", "damaged data", "data incomplete", "unknown method"];
  // How much of a Blob is read into the module at a time, so that opening a
  // file holds at most one such piece twice.
  const BLOB_PIECE = 8 << 20;
  // The block a stream pulls at a time.
  const STREAM_BLOCK = 1 << 16;

  /** Every error the package throws; `status` says what failed. */
  class ZubError extends Error {
    constructor(message, status) {
      super(message);
      this.name = "ZubError";
      this.status = status;
    }
  }

  /** An entry whose data is damaged: `status` is its verdict word, `data`
   * the bytes decoded all the same, `entry` the entry. */
  class DamagedEntryError extends ZubError {
    constructor(entry, status, data) {
      super(`${entry.name}: ${status}`, status);
      this.name = "DamagedEntryError";
      this.entry = entry;
      this.data = data;
    }
  }

  /** The archive was closed, or is not the one the entry came from. */
  class UsageError extends ZubError {
    constructor(message, status) {
      super(message, status);
      this.name = "UsageError";
    }
  }

  // Which archive each entry came from.
  const owners = new WeakMap();

  let loading = null;
  let loaded = null;
  /** Loads the module once (no network: it is inside this file); every call
   * after the first gets the same promise. */
  function ready() {
    if (loading === null) {
      loading = ZubCore().then((module) => {
        loaded = module;
      });
    }
    return loading;
  }

  function heap(module) {
    return module.HEAPU8;
  }

  function takeText(module, text) {
    try {
      const data = module._zw_text_data(text);
      const size = module._zw_text_size(text);
      return new TextDecoder().decode(heap(module).subarray(data, data + size));
    } finally {
      module._zw_text_free(text);
    }
  }

  function parseLines(text) {
    const out = [];
    for (const line of text.split("\n")) if (line !== "") out.push(JSON.parse(line));
    return out;
  }

  async function bytesInto(module, input) {
    if (typeof Blob !== "undefined" && input instanceof Blob) {
      const block = module._zw_bytes_new(input.size);
      if (block === 0) throw new ZubError("no memory for the archive", "no memory");
      for (let at = 0; at < input.size; at += BLOB_PIECE) {
        const piece = new Uint8Array(await input.slice(at, at + BLOB_PIECE).arrayBuffer());
        heap(module).set(piece, module._zw_decoded_data(block) + at);
      }
      return block;
    }
    let bytes;
    if (input instanceof Uint8Array) bytes = input;
    else if (input instanceof ArrayBuffer) bytes = new Uint8Array(input);
    else if (ArrayBuffer.isView(input)) bytes = new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
    else throw new TypeError("open: bytes (Uint8Array, ArrayBuffer), a Blob or a File");
    const block = module._zw_bytes_new(bytes.length);
    heap(module).set(bytes, module._zw_decoded_data(block));
    return block;
  }

  function archiveName(input, options) {
    if (options.name !== undefined) return String(options.name);
    if (typeof File !== "undefined" && input instanceof File) return input.name;
    return "";
  }

  /**
   * Opens an archive: bytes, a Blob or a File. options.scan: go on after a
   * damaged header at the next plausible one (zubtool's --scan);
   * options.name: the name the records give the archive.
   */
  async function open(input, options = {}) {
    await ready();
    const module = loaded;
    const name = archiveName(input, options);
    const block = await bytesInto(module, input);
    const nameSize = module.lengthBytesUTF8(name) + 1;
    const namePtr = module._malloc(nameSize);
    module.stringToUTF8(name, namePtr, nameSize);
    let handle;
    try {
      handle = module._zw_open(block, namePtr, options.scan ? 1 : 0);
    } finally {
      module._free(namePtr);
    }
    return new ZubArchive(module, handle);
  }

  class ZubArchive {
    constructor(module, handle) {
      this._module = module;
      this._handle = handle;
      /** Every record of `zubtool list --json`: entries, damaged headers,
       * skips, and the archive's totals last. */
      this.records = parseLines(takeText(module, module._zw_list(handle)));
      /** The entries, in file order, with zubtool's field names. */
      this.entries = [];
      for (const record of this.records) {
        if (record.type !== "entry") continue;
        Object.defineProperty(record, "index", { value: this.entries.length });
        owners.set(record, this);
        this.entries.push(record);
      }
      /** The archive's totals: entries, sizes, walk_clean, damaged_offset. */
      this.summary = this.records[this.records.length - 1];
      /** The damaged headers the walk met. */
      this.damage = this.records.filter((r) => r.type === "damaged_header");
    }

    _live() {
      if (this._handle === 0) throw new UsageError("the archive is closed", "closed");
      return this._handle;
    }

    _index(entry) {
      const handle = this._live();
      const index = typeof entry === "number" ? entry : owners.get(entry) === this ? entry.index : -1;
      if (!Number.isInteger(index) || index < 0 || index >= this.entries.length) {
        throw new UsageError("not an entry of this archive", "no such entry");
      }
      return [handle, index];
    }

    /** The entry an extraction would write under `name` first, as unzub
     * names it (code page 437 as UTF-8), or undefined. */
    find(name) {
      return this.entries.find((e) => e.name === name);
    }

    /**
     * Decodes an entry whole: { data: Uint8Array, status, sound }.
     * options.strict: throw DamagedEntryError unless its status is "done".
     */
    read(entry, options = {}) {
      const [handle, index] = this._index(entry);
      const module = this._module;
      const decoded = module._zw_read(handle, index);
      let data;
      let status;
      try {
        const at = module._zw_decoded_data(decoded);
        data = heap(module).slice(at, at + module._zw_decoded_size(decoded));
        status = VERDICT_WORDS[module._zw_decoded_verdict(decoded)];
      } finally {
        module._zw_decoded_free(decoded);
      }
      if (options.strict && status !== "done") throw new DamagedEntryError(this.entries[index], status, data);
      return { data, status, sound: status === "done" };
    }

    /**
     * An entry's bytes as a ReadableStream of Uint8Array blocks, decoded as
     * they are pulled (memory stays bounded). Its `verdict` is a promise of
     * { status, sound } once the data has ended. Unless options.strict is
     * false, the stream ends with a DamagedEntryError when the status is
     * not "done", after all the bytes.
     */
    stream(entry, options = {}) {
      const [handle, index] = this._index(entry);
      const module = this._module;
      const strict = options.strict !== false;
      const record = this.entries[index];
      let reader = module._zw_reader_open(handle, index);
      let block = module._malloc(STREAM_BLOCK);
      let settle;
      const verdict = new Promise((resolve) => (settle = resolve));
      const release = () => {
        if (reader !== 0) module._zw_reader_free(reader);
        if (block !== 0) module._free(block);
        reader = block = 0;
      };
      const stream = new ReadableStream({
        pull: (controller) => {
          if (this._handle === 0) {
            release();
            controller.error(new UsageError("the archive is closed", "closed"));
            return;
          }
          const got = module._zw_reader_read(reader, block, STREAM_BLOCK);
          if (got > 0) {
            controller.enqueue(heap(module).slice(block, block + got));
            return;
          }
          const status = VERDICT_WORDS[module._zw_reader_verdict(reader)];
          release();
          settle({ status, sound: status === "done" });
          if (strict && status !== "done") controller.error(new DamagedEntryError(record, status, undefined));
          else controller.close();
        },
        cancel: () => {
          release();
          settle({ status: undefined, sound: false });
        },
      });
      stream.verdict = verdict;
      return stream;
    }

    /** Decodes every entry into nothing: the records of `zubtool test
     * --json`, each entry's with its status and sound, the totals last. */
    test() {
      return parseLines(takeText(this._module, this._module._zw_test(this._live())));
    }

    /** Frees the archive's memory; the archive cannot be used after. */
    close() {
      if (this._handle !== 0) this._module._zw_close(this._handle);
      this._handle = 0;
    }
  }

  /** Code page 437 bytes as text, each byte as its glyph (box drawing
   * characters included; 0x00 as a blank). Needs the module loaded:
   * await ready() first, or call it after open(). */
  function cp437ToString(bytes) {
    const module = loaded;
    if (module === null) throw new UsageError("the module is not loaded yet: await ready() first", "not loaded");
    const ptr = module._malloc(bytes.length || 1);
    heap(module).set(bytes, ptr);
    try {
      return takeText(module, module._zw_cp437_text(ptr, bytes.length));
    } finally {
      module._free(ptr);
    }
  }

  return { open, ready, cp437ToString, ZubArchive, ZubError, DamagedEntryError, UsageError, VERDICT_WORDS };
}
