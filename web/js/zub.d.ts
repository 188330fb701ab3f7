// Types of the zub-wasm package: ZUB archives listed, tested and extracted
// with libzub compiled to WebAssembly.

/** A verdict word, as zubtool test and unzub -d give it. */
export type Status = "done" | "CRC error" | "damaged data" | "data incomplete" | "unknown method";

/** One entry, with the fields of a `zubtool list --json` entry record. */
export interface Entry {
  readonly type: "entry";
  readonly format: 2;
  /** The archive's name as given to open() (or the File's name). */
  readonly archive: string;
  /** Of the entry's header. */
  readonly offset: number;
  /** The stored name, code page 437 as Unicode. */
  readonly name: string;
  /** The stored name's bytes in hexadecimal. */
  readonly name_hex: string;
  readonly method: number;
  /** "NONE", "LZW13", or the method byte in decimal. */
  readonly method_name: string;
  readonly original_size: number;
  readonly compressed_size: number;
  /** Space saved in per cent, one decimal; null when the original size is 0 or less. */
  readonly ratio: number | null;
  /** The stored CRC-16, four upper-case hexadecimal digits. */
  readonly crc: string;
  readonly key: number;
  readonly attributes: number;
  /** The packed MS-DOS date and time as stored. */
  readonly dos_datetime: number;
  /** YYYY-MM-DDTHH:MM:SS, local time; null when the stored value names no real moment. */
  readonly datetime: string | null;
  readonly datetime_valid: boolean;
  /** What the header shows to be wrong. */
  readonly problems: readonly string[];
  /** Present (true) for an entry found by a scan past damage. */
  readonly found_by_scan?: true;
  /** Its place in archive.entries. */
  readonly index: number;
}

/** An entry's record from test(): its fields and its verdict. */
export interface TestedEntry extends Omit<Entry, "index"> {
  readonly status: Status;
  readonly sound: boolean;
}

export interface DamagedHeaderRecord {
  readonly type: "damaged_header";
  readonly format: 2;
  readonly archive: string;
  readonly offset: number;
  readonly reason: string;
}

export interface SkippedRecord {
  readonly type: "skipped";
  readonly format: 2;
  readonly archive: string;
  readonly offset: number;
  readonly next_offset: number;
  readonly bytes: number;
}

export interface ArchiveRecord {
  readonly type: "archive";
  readonly format: 2;
  readonly archive: string;
  readonly entries: number;
  readonly original_size?: number;
  readonly compressed_size?: number;
  readonly entries_with_problems: number;
  readonly not_sound?: number;
  readonly walk_clean: boolean;
  readonly damaged_offset?: number;
  readonly sound?: boolean;
}

export type ListRecord = Entry | DamagedHeaderRecord | SkippedRecord | ArchiveRecord;
export type TestRecord = TestedEntry | DamagedHeaderRecord | SkippedRecord | ArchiveRecord;

export interface OpenOptions {
  /** Go on after a damaged header at the next plausible one (zubtool's --scan). */
  scan?: boolean;
  /** The name the records give the archive (default: the File's name, or ""). */
  name?: string;
}

export interface EntryData {
  readonly data: Uint8Array;
  readonly status: Status;
  readonly sound: boolean;
}

export interface EntryStream extends ReadableStream<Uint8Array> {
  /** The verdict once the data has ended (status undefined when cancelled). */
  readonly verdict: Promise<{ status: Status | undefined; sound: boolean }>;
}

export class ZubArchive {
  /** Every record of `zubtool list --json`, the archive's totals last. */
  readonly records: readonly ListRecord[];
  readonly entries: readonly Entry[];
  readonly summary: ArchiveRecord;
  readonly damage: readonly DamagedHeaderRecord[];
  /** The first entry of this name (code page 437 as Unicode). */
  find(name: string): Entry | undefined;
  /** Decodes an entry whole; strict: throw DamagedEntryError unless "done". */
  read(entry: Entry | number, options?: { strict?: boolean }): EntryData;
  /** The entry's bytes as they are decoded; unless strict is false, the
   * stream ends with a DamagedEntryError when the status is not "done". */
  stream(entry: Entry | number, options?: { strict?: boolean }): EntryStream;
  /** The records of `zubtool test --json`. */
  test(): TestRecord[];
  close(): void;
}

export class ZubError extends Error {
  readonly status: string;
}
export class DamagedEntryError extends ZubError {
  readonly status: Status;
  readonly entry: Entry;
  /** The bytes decoded all the same (read with strict), undefined from a stream. */
  readonly data: Uint8Array | undefined;
}
export class UsageError extends ZubError {}

export const VERDICT_WORDS: readonly Status[];

/** Opens an archive from bytes, a Blob or a File. */
export function open(input: Uint8Array | ArrayBuffer | ArrayBufferView | Blob, options?: OpenOptions): Promise<ZubArchive>;
/** Loads the module (open() does it too). */
export function ready(): Promise<void>;
/** Code page 437 bytes as text, each byte as its glyph; after ready(). */
export function cp437ToString(bytes: Uint8Array): string;

declare const zub: {
  open: typeof open;
  ready: typeof ready;
  cp437ToString: typeof cp437ToString;
  ZubArchive: typeof ZubArchive;
  ZubError: typeof ZubError;
  DamagedEntryError: typeof DamagedEntryError;
  UsageError: typeof UsageError;
  VERDICT_WORDS: typeof VERDICT_WORDS;
};
export default zub;
