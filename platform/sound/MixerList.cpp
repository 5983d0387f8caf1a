/*
 * Walks the ALSA cards by number and collects a display name from the control interface of each; a
 * card whose control cannot be opened or queried is left out.
 */
#include "platform/sound/MixerList.h"

#include <alsa/asoundlib.h>

namespace platform {

std::vector<std::string> EnumerateMixers() {
  std::vector<std::string> mixers;
  // Starting at -1 asks for the first card; ALSA sets it back to -1 after the last.
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) {
    const std::string device = "hw:" + std::to_string(card);
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, device.c_str(), 0) < 0) continue;
    snd_ctl_card_info_t* info = nullptr;
    snd_ctl_card_info_alloca(&info);
    if (snd_ctl_card_info(ctl, info) == 0) {
      const char* name = snd_ctl_card_info_get_name(info);
      // A card without a name is listed by its device, such as hw:0.
      mixers.emplace_back(name && *name ? name : device);
    }
    snd_ctl_close(ctl);
  }
  return mixers;
}

}  // namespace platform
