#include "res/test_sound.h"

#include <iterator>

#include "device/module.h"
#include "res/resource.h"

namespace {

const tp::module::ResourceEntry kTestSoundResources[] = {
    {u"WAVE", MAKEINTRESOURCEW(IDR_TESTSOUND), kTestSoundImage, kTestSoundImageSize},
};

// Hands the sound to the platform before the program's entry point runs.
const bool kRegistered = [] {
    tp::module::RegisterResources(kTestSoundResources, std::size(kTestSoundResources));
    return true;
}();

}  // namespace
