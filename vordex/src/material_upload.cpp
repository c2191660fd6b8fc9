// Uploading the images of a set of materials within a bound on what their
// decoding takes: sizes come from the headers, so images past the bound
// are never decoded; the rest decode on a worker thread while the calling
// thread (the one with the GL context) uploads what is ready and asks
// whether to go on.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "model_internal.h"
#include "rejix/engine.h"
#include "rejix/texture.h"
#include "rejix/tools.h"

namespace ReJIX::RE {

TextureUploadReport MaterialManager::UploadTextures(const std::vector<PartMaterial*>& materials,
                                                    const TextureUploadLimits& limits) {
  TextureUploadReport report;
  int maxWidth = 0, maxHeight = 0;
  if (!IsInitialized() || !Texture2D::SideLimits(&maxWidth, &maxHeight)) return report;
  Library& L = Lib();

  // The distinct images in first-use order, and the slots showing each.
  struct Image {
    TextureBytesPtr bytes;
    uint64_t decoded = 0;
    bool keep = false;
    std::shared_ptr<Texture2D> texture;
    std::vector<std::pair<PartMaterial*, int>> users;
  };
  std::vector<Image> images;
  std::unordered_map<const std::vector<uint8_t>*, size_t> indexOf;
  for (PartMaterial* m : materials) {
    if (!m) continue;
    for (int s = 0; s < PartMaterial::kTextureSlots; ++s) {
      const TextureBytesPtr& bytes = m->bytes_[size_t(s)];
      if (!bytes || bytes->empty()) continue;
      auto [it, added] = indexOf.try_emplace(bytes.get(), images.size());
      if (added) {
        images.emplace_back();
        images.back().bytes = bytes;
      }
      images[it->second].users.emplace_back(m, s);
    }
  }

  // What each would take decoded, and which fit the bound in turn. One
  // already on the GPU (another model shows it) counts without decoding.
  std::vector<size_t> toDecode;
  for (size_t i = 0; i < images.size(); ++i) {
    Image& im = images[i];
    int w = 0, h = 0;
    if (Tools::ImageSize(im.bytes->data(), im.bytes->size(), &w, &h)) im.decoded = uint64_t(w) * uint64_t(h) * 4;
    if (limits.decodedBytes && report.decodedBytes + im.decoded > limits.decodedBytes) {
      for (const auto& [m, s] : im.users) report.leftOut.push_back({m, s, im.decoded});
      continue;
    }
    im.keep = true;
    report.decodedBytes += im.decoded;
    auto up = L.uploads.find(im.bytes.get());
    if (up != L.uploads.end() && !up->second.bytes.expired()) im.texture = up->second.texture.lock();
    if (!im.texture) toDecode.push_back(i);
  }
  // Images that are not an image's header cost little to refuse: the
  // decoder reads their header first too.

  // The worker decodes in order, at most two images ahead of the uploads.
  struct Queue {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<size_t, std::unique_ptr<Tools::CImage>>> ready;
    bool stop = false;
  } q;
  std::thread worker([&q, &images, &toDecode, maxWidth, maxHeight] {
    for (size_t i : toDecode) {
      {
        std::unique_lock<std::mutex> g(q.lock);
        q.changed.wait(g, [&q] { return q.stop || q.ready.size() < 2; });
        if (q.stop) return;
      }
      auto image = std::make_unique<Tools::CImage>();
      const std::vector<uint8_t>& b = *images[i].bytes;
      if (!image->Decode(b.data(), b.size()) || !image->FitWithin(maxWidth, maxHeight)) image.reset();
      std::lock_guard<std::mutex> g(q.lock);
      q.ready.emplace_back(i, std::move(image));
      q.changed.notify_all();
    }
  });

  size_t uploaded = 0;
  while (uploaded < toDecode.size()) {
    std::pair<size_t, std::unique_ptr<Tools::CImage>> next{0, nullptr};
    bool got = false;
    {
      std::unique_lock<std::mutex> g(q.lock);
      q.changed.wait_for(g, std::chrono::milliseconds(5), [&q] { return !q.ready.empty(); });
      if (!q.ready.empty()) {
        next = std::move(q.ready.front());
        q.ready.pop_front();
        got = true;
        q.changed.notify_all();
      }
    }
    if (got) {
      ++uploaded;
      ++report.decoded;
      ++L.work.decodes;
      Image& im = images[next.first];
      auto texture = std::make_unique<Texture2D>();
      if (next.second && texture->SetImage(*next.second)) im.texture = CountedTexture(std::move(texture));
    }
    if (StopAsked()) {
      report.cancelled = true;
      break;
    }
  }
  {
    std::lock_guard<std::mutex> g(q.lock);
    q.stop = true;
    q.changed.notify_all();
  }
  worker.join();
  if (report.cancelled) return report;

  for (Image& im : images) {
    if (im.keep && im.texture) L.uploads[im.bytes.get()] = {im.bytes, im.texture};
    for (const auto& [m, s] : im.users) {
      const size_t k = size_t(s);
      m->loadedBytes_[k] = im.bytes.get();
      m->ownedTex_[k] = im.keep ? im.texture : nullptr;
      m->textures_.Set(s, im.texture && im.keep ? im.texture->id : 0);
      // Not decoded again by SendToGPU: left out, or not an image.
      m->notUploaded_[k] = im.keep && im.texture ? nullptr : im.bytes;
      m->overBudget_[k] = !im.keep;
      if (im.keep && !im.texture)
        Tools::dbg::log("material %s: texture %s is not an image or could not be uploaded", m->GetName(),
                        m->GetTextureSrc(s));
    }
  }
  ForgetDeadUploads();
  return report;
}

}  // namespace ReJIX::RE
