// libzub: ZUB archives, the DOS-era format of 34-byte entry headers each
// followed by its data, stored ("NONE") or LZW-coded with 9 to 13 bit codes
// ("LZW13") and checked by a CRC-16.
//
// The library reads an archive from a Source and writes decoded bytes to a
// Sink; it never ends the process, never touches a console and keeps all of
// its state in the objects a caller makes (a decoder owns its tables, window
// and output buffer), so that decoders in several threads share nothing.
// A failed read or write is a Status that the caller reports as it likes.
//
// A listing, in short (libzub(3), doc/libzub.3, has the whole API):
//
//   zub::MemorySource source(bytes);          // or a Source over a file
//   zub::Archive archive;
//   if (archive.Open(source) != zub::Archive::OpenResult::Opened) ...;
//   const zub::Mask mask = zub::Mask::Compile("*.TXT");
//   zub::EntryHeader header;
//   while (archive.Next(header)) {
//     if (mask.Selects(header.Name)) ... zub::NameToUtf8(header.Name) ...;
//   }
//   // archive.Damaged / DamageMessage: a header that ended the walk;
//   // archive.Failure: a read that failed.
//
// an entry's data, decoded into a Sink and judged:
//
//   zub::Lzw13Decoder decoder;                // tables for many entries
//   zub::MemorySink out;
//   const zub::EntryResult r = zub::DecodeEntry(source, archive.DataOffset(), header, out, decoder);
//   // r.Judged: Done, CrcError, DamagedData, DataIncomplete, UnknownMethod;
//   // r.Failure: a read or write that failed (no verdict then).
//
// or pulled a block at a time (zub/entry_reader.h):
//
//   zub::EntryReader reader(source, archive.DataOffset(), header);
//   std::size_t got = 0;
//   while (reader.Read(block, got).Ok() && got > 0) ...;
//   const zub::EntryResult r = reader.Result();
//
// and written (zub/writer.h):
//
//   zub::Writer writer(sink);
//   zub::NewEntry entry;                      // Name, DateTime, Attributes, Key, How
//   entry.Name = "README.TXT";
//   const zub::WriteResult w = writer.Add(entry, bytes);  // or (entry, source, size)
//   // w.Error: BadName (w.Name), TooLarge, ArchiveFull, Failed (w.Failure), ...
//
// Only the headers named below are the library's API; they are the ones
// installed. The library throws no exception (it builds with
// -fno-exceptions) and allocates only when an object is made.
#pragma once

#include "zub/cp437.h"        // code page 437 bytes to and from UTF-8
#include "zub/crc16.h"        // CRC-16/UMTS: UpdateCrc
#include "zub/decoder.h"      // Lzw13Decoder, DecodeResult
#include "zub/dos_name.h"     // CheckDosName, DosNameFromUtf8: the names a new entry may have
#include "zub/dos_time.h"     // DosDateTime: unpack, pack, valid, ISO text, short date
#include "zub/entry.h"        // CopyStored, DecodeEntry, EntryResult, StoredCheck
#include "zub/entry_reader.h" // EntryReader: an entry's data pulled N bytes at a time
#include "zub/entry_header.h" // EntryHeader, ParseHeader
#include "zub/io.h"           // Source, Sink, Status; their memory forms
#include "zub/lzw13_encoder.h" // Lzw13Encoder, ClearPolicy: bytes to an LZW13 stream
#include "zub/mask.h"         // Mask: compiled once, then Selects(name)
#include "zub/names.h"        // IsExtractableName, NameToUtf8, NameFromUtf8
#include "zub/progress.h"     // Progress, NoProgress
#include "zub/recognize.h"    // Recognize, PlausibleHeader: is it an archive at all
#include "zub/record_text.h"  // JsonString, JsonEntryFields, ...: the texts of the JSON records
#include "zub/scan_walk.h"    // ScanWalk, ScanEvents, EntryProblems: the walk past damage
#include "zub/verdict.h"      // Verdict, VerdictWord, method codes
#include "zub/walk.h"         // Archive: Open, Next (or ReadEntry, NextEntry), DataOffset
#include "zub/writer.h"       // Writer: Add (stored, LZW13, auto), AddRaw; NewEntry, WriteResult
