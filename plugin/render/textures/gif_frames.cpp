#include "render/textures/gif_frames.h"

#include <algorithm>

namespace RE {
namespace {
constexpr uint8_t kExtension = 0x21, kImage = 0x2C;
constexpr uint8_t kGraphicControl = 0xF9;

std::string DecoderFailure(const char* step, int code) {
  return std::string(step) + " failed (GIF decoder code " + std::to_string(code) + ")";
}
}  // namespace

GifFrames::~GifFrames() { CloseDecoder(); }

void GifFrames::CloseDecoder() {
  if (decoder_) GifDecoder::Close(decoder_, nullptr);
  decoder_ = nullptr;
}

bool GifFrames::Open(GifBytes data, std::string* why) {
  auto fail = [&](const std::string& reason) {
    CloseDecoder();
    frameCount_ = 0;
    if (why) *why = reason;
    return false;
  };
  CloseDecoder();
  data_ = std::move(data);
  if (!data_) return fail("no data");
  reader_ = GifReader{data_->data(), data_->size(), 0};
  int error = 0;
  decoder_ = GifDecoder::Open(&reader_, &error);
  if (!decoder_) return fail(DecoderFailure("opening", error));
  width_ = decoder_->screenWidth;
  height_ = decoder_->screenHeight;
  if (width_ <= 0 || height_ <= 0) return fail("an empty logical screen");
  if (width_ > kMaxSide || height_ > kMaxSide || int64_t(width_) * height_ > kMaxPixels)
    return fail("a logical screen of " + std::to_string(width_) + " x " + std::to_string(height_) +
                " is larger than shown");
  const GifColorMap& global = decoder_->globalMap;
  background_ = 0xFF000000u;
  if (global.count > 0 && decoder_->backgroundIndex < global.count)
    background_ |= global.entries[decoder_->backgroundIndex];
  line_.assign(size_t(width_), 0);

  // Count the images, decoding each without output.
  uint32_t* target = target_;
  target_ = nullptr;
  frameCount_ = 0;
  bool ok = true;
  while (ok && reader_.cursor < reader_.size) {
    const uint8_t block = data_->at(reader_.cursor++);
    if (block == kExtension) {
      if (reader_.cursor >= reader_.size) break;
      ++reader_.cursor;  // label
      if (!GifSkipSubBlocks(&reader_)) break;
    } else if (block == kImage) {
      if (!GifDecoder::ReadImageDescriptor(decoder_)) {
        ok = false;
        if (why) *why = DecoderFailure("image descriptor", decoder_->error);
        break;
      }
      ++frameCount_;
      ok = DrawImage(why);
    } else {
      break;
    }
  }
  target_ = target;
  CloseDecoder();
  current_ = -1;
  if (!ok) {
    frameCount_ = 0;
    return false;
  }
  if (frameCount_ == 0) return fail("no image in the file");
  return true;
}

void GifFrames::OpenLike(const GifFrames& other) {
  CloseDecoder();
  data_ = other.data_;
  reader_ = GifReader{data_ ? data_->data() : nullptr, data_ ? data_->size() : 0, 0};
  width_ = other.width_;
  height_ = other.height_;
  frameCount_ = other.frameCount_;
  background_ = other.background_;
  line_.assign(size_t(width_), 0);
  current_ = -1;
}

bool GifFrames::Restart(std::string* why) {
  CloseDecoder();
  reader_.cursor = 0;
  current_ = -1;
  int error = 0;
  decoder_ = GifDecoder::Open(&reader_, &error);
  if (!decoder_) {
    if (why) *why = DecoderFailure("reopening", error);
    return false;
  }
  // Decoding starts on a clean picture: the first frame may not cover it
  // all.
  if (target_) std::fill_n(target_, size_t(width_) * size_t(height_), background_);
  disposal_ = 0;
  transparent_ = -1;
  last_ = Drawn{};
  return true;
}

bool GifFrames::Seek(int n, bool force, std::string* why) {
  if (frameCount_ <= 0 || !data_) {
    if (why) *why = "no frames";
    return false;
  }
  n %= frameCount_;
  if (n < 0) n += frameCount_;
  if (n == current_ && !force) return true;
  if (current_ < 0 || n != current_ + 1 || !decoder_) {
    if (!Restart(why)) return false;
  }
  const std::vector<uint8_t>& bytes = *data_;
  while (current_ < n && reader_.cursor < reader_.size) {
    const uint8_t block = bytes[reader_.cursor++];
    if (block == kExtension) {
      if (reader_.cursor >= reader_.size) break;
      const uint8_t label = bytes[reader_.cursor++];
      if (label == kGraphicControl && reader_.cursor < reader_.size) {
        const size_t length = bytes[reader_.cursor];
        if (length >= 4 && reader_.Left() > length) {
          const uint8_t packed = bytes[reader_.cursor + 1];
          disposal_ = (packed >> 2) & 7;
          transparent_ = (packed & 1) ? bytes[reader_.cursor + 4] : -1;
        }
      }
      if (!GifSkipSubBlocks(&reader_)) break;
    } else if (block == kImage) {
      ++current_;
      if (!GifDecoder::ReadImageDescriptor(decoder_)) {
        if (why) *why = DecoderFailure("image descriptor", decoder_->error);
        CloseDecoder();
        current_ = -1;
        return false;
      }
      DisposeLast();
      // The image's rectangle on the screen, and what it covers when it is
      // to be put back afterwards.
      Drawn drawn;
      drawn.disposal = disposal_;
      drawn.x0 = std::min(decoder_->left, width_);
      drawn.y0 = std::min(decoder_->top, height_);
      drawn.x1 = std::min(decoder_->left + decoder_->width, width_);
      drawn.y1 = std::min(decoder_->top + decoder_->height, height_);
      if (drawn.disposal == 3 && target_) {
        saved_.clear();
        for (int y = drawn.y0; y < drawn.y1; ++y) {
          const uint32_t* row = target_ + size_t(height_ - 1 - y) * size_t(width_);
          saved_.insert(saved_.end(), row + drawn.x0, row + drawn.x1);
        }
      }
      const bool drew = DrawImage(why);
      disposal_ = 0;
      transparent_ = -1;
      if (!drew) {
        CloseDecoder();
        current_ = -1;
        return false;
      }
      last_ = drawn;
    } else {
      break;
    }
  }
  return true;
}

void GifFrames::FillRect(int x0, int y0, int x1, int y1, uint32_t colour) {
  for (int y = y0; y < y1; ++y)
    std::fill_n(target_ + size_t(height_ - 1 - y) * size_t(width_) + size_t(x0), size_t(x1 - x0), colour);
}

// 2 gives the rectangle back to the background, 3 to what it held before;
// the others leave the image in place.
void GifFrames::DisposeLast() {
  const Drawn d = last_;
  last_ = Drawn{};
  if (!target_ || d.x0 >= d.x1 || d.y0 >= d.y1) return;
  if (d.disposal == 2) {
    FillRect(d.x0, d.y0, d.x1, d.y1, background_);
  } else if (d.disposal == 3) {
    const size_t w = size_t(d.x1 - d.x0);
    if (saved_.size() != w * size_t(d.y1 - d.y0)) return;
    for (int y = d.y0; y < d.y1; ++y)
      std::copy_n(saved_.data() + size_t(y - d.y0) * w, w,
                  target_ + size_t(height_ - 1 - y) * size_t(width_) + size_t(d.x0));
  }
}

// Rows go to the picture upside down (row 0 at the bottom); whatever lies
// outside the logical screen is read and dropped.
bool GifFrames::DrawImage(std::string* why) {
  GifDecoder* d = decoder_;
  const int w = d->width, h = d->height;
  // Decoding time follows the declared size; nothing larger than the
  // largest screen is ever shown.
  if (int64_t(w) * h > kMaxPixels) {
    if (why) *why = "an image of " + std::to_string(w) + " x " + std::to_string(h) + " is larger than shown";
    return false;
  }
  if (line_.size() < size_t(w)) line_.resize(size_t(w));
  const GifColorMap* map = d->ImageMap();
  const int visible = d->left < width_ ? std::min(w, width_ - d->left) : 0;
  auto readRow = [&](int y) {
    if (stopCheck && stopCheck()) {
      if (why) *why = "stopped: the program is ending";
      return false;
    }
    if (!GifDecoder::ReadLine(d, line_.data(), w)) {
      if (why) *why = DecoderFailure("image data", d->error);
      return false;
    }
    const int screenRow = d->top + y;
    if (!target_ || !map || screenRow >= height_ || visible <= 0) return true;
    uint32_t* out = target_ + size_t(height_ - 1 - screenRow) * size_t(width_) + size_t(d->left);
    const int mapCount = map->count;
    for (int x = 0; x < visible; ++x) {
      const int index = line_[size_t(x)];
      if (index == transparent_ || index >= mapCount) continue;
      const uint32_t colour = map->entries[index];
      out[x] = colourKey >= 0 && colour == uint32_t(colourKey) ? replacement : (colour | alphaMask);
    }
    return true;
  };
  if (!d->interlaced) {
    for (int y = 0; y < h; ++y)
      if (!readRow(y)) return false;
    return true;
  }
  static constexpr int kPassStart[4] = {0, 4, 2, 1}, kPassStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kPassStart[pass]; y < h; y += kPassStep[pass])
      if (!readRow(y)) return false;
  }
  return true;
}

}  // namespace RE
