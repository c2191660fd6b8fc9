// The "!JIX" command language: any text a table script puts into a file name.
// Every command it queues must hold values the executor can take.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "render/models/model_command.h"
#include "render/models/model_language.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  RE::ParseModelCommand(text.c_str());
  RE::ModelCommandQueue& q = RE::ModelCommands();
  while (q.Count() != 0) {
    RE::ModelCommand* c = q.Pop();
    if (c->type < 0 || c->type >= RE::kModelCommandTypes) std::abort();
    if (c->mode < RE::APPEND || c->mode > RE::RESET) std::abort();
    if (c->splitStart < 0 || c->splitEnd < 0 || c->splitSource < 0 || c->splitSource > 25 ||
        c->splitTarget < -1 || c->splitTarget > 25)
      std::abort();
    for (float v : c->values)
      if (!std::isfinite(v)) std::abort();
    if (!std::isfinite(c->scale)) std::abort();
    delete c;
  }
  return 0;
}
