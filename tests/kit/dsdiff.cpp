/*
 * Builds plain or DST-coded DSDIFF files in memory by appending big-endian fields and nested
 * chunks to byte vectors. Each public function lays out its own sample chunks as a body, and form
 * puts the version and property chunks before it and wraps everything in FRM8. A chunk's size goes
 * before its data, so inner chunks are finished first and then copied into the outer one.
 */
#include "kit/dsdiff.hpp"

#include <stdexcept>
#include <string_view>

namespace kit {
namespace {

void put_id(Bytes& b, std::string_view id) {
  for (char ch : id) b.push_back(static_cast<std::uint8_t>(ch));
}
void put_be(Bytes& b, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A chunk: id, 64-bit size, data, a pad byte after odd data.
void put_chunk(Bytes& b, std::string_view id, const Bytes& data) {
  put_id(b, id);
  put_be(b, data.size(), 8);
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) b.push_back(0);
}

Bytes prop_chunk(std::uint8_t channels, bool dst) {
  Bytes prop;
  put_id(prop, "SND ");
  Bytes fs;
  put_be(fs, 2822400, 4);
  put_chunk(prop, "FS  ", fs);
  Bytes chnl;
  put_be(chnl, channels, 2);
  static constexpr std::string_view kStereo[] = {"SLFT", "SRGT"};
  static constexpr std::string_view kMulti[] = {"MLFT", "MRGT", "C   ", "LFE ", "LS  ", "RS  "};
  static constexpr std::string_view kFive[] = {"MLFT", "MRGT", "C   ", "LS  ", "RS  "};
  for (std::uint8_t c = 0; c < channels; ++c) {
    // Two and five channels have their own lists; other counts take names from the front of
    // kMulti, so four gives MLFT, MRGT, C and LFE.
    put_id(chnl, channels == 2 ? kStereo[c] : channels == 5 ? kFive[c] : kMulti[c]);
  }
  put_chunk(prop, "CHNL", chnl);
  Bytes cmpr;
  const std::string_view name = dst ? "DST Encoded" : "not compressed";
  put_id(cmpr, dst ? "DST " : "DSD ");
  cmpr.push_back(static_cast<std::uint8_t>(name.size()));
  put_id(cmpr, name);
  if (cmpr.size() % 2 != 0) cmpr.push_back(0);  // the name's own pad to an even count
  put_chunk(prop, "CMPR", cmpr);
  return prop;
}

Bytes form(std::uint8_t channels, bool dst, const Bytes& body) {
  // Also rejects an empty plane list, which dsdiff_plain passes on as zero channels.
  if (channels < 1 || channels > 6) throw std::invalid_argument("DSDIFF channel count");
  Bytes inner;
  put_id(inner, "DSD ");
  Bytes ver;
  put_be(ver, 0x01050000, 4);
  put_chunk(inner, "FVER", ver);
  put_chunk(inner, "PROP", prop_chunk(channels, dst));
  inner.insert(inner.end(), body.begin(), body.end());
  Bytes file;
  put_chunk(file, "FRM8", inner);
  return file;
}

}  // namespace

Bytes dsdiff_plain(const std::vector<Bytes>& planes) {
  const auto channels = static_cast<std::uint8_t>(planes.size());
  const std::size_t len = planes.empty() ? 0 : planes[0].size();
  Bytes data;
  data.reserve(len * planes.size());
  for (std::size_t i = 0; i < len; ++i) {
    // Interleaves one byte per plane; at() throws if a plane is shorter than the first.
    for (const auto& p : planes) data.push_back(p.at(i));
  }
  Bytes body;
  put_chunk(body, "DSD ", data);
  return form(channels, false, body);
}

Bytes dsdiff_dst(std::uint8_t channels, const std::vector<Bytes>& frames) {
  // Offsets are from the file's start: FRM8 header (12) + "DSD " (4), FVER
  // (16), PROP, then the DST chunk header (12) and FRTE (18).
  const Bytes prop = prop_chunk(channels, true);
  // The prop data has an even size, so no pad byte enters the sum. For two channels it is 70
  // bytes, which puts the first DSTF header at 144 and its data at 156.
  std::uint64_t at = 12 + 4 + 16 + 12 + prop.size() + 12 + 18;
  Bytes dst;
  Bytes frte;
  put_be(frte, frames.size(), 4);
  put_be(frte, 75, 2);
  put_chunk(dst, "FRTE", frte);
  Bytes index;
  for (const auto& f : frames) {
    put_chunk(dst, "DSTF", f);
    put_be(index, at + 12, 8);  // past the DSTF header
    put_be(index, f.size(), 4);
    at += 12 + f.size() + f.size() % 2;
  }
  Bytes body;
  put_chunk(body, "DST ", dst);
  put_chunk(body, "DSTI", index);
  return form(channels, true, body);
}

}  // namespace kit
