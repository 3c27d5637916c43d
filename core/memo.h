// Memos: an answer kept with the exact inputs it was worked out from, and given back when the
// same inputs come again, instead of working it out anew.
//
// A calculation asks the same question many times on inputs that did not change (the liquidus of
// a melt a step left as it was, the redox state of a melt the peritectic test did not touch).
// Six places keep what they found; each must give back, bit for bit, what the work itself would
// have given:
//   - the liquidus of a search model (models/mineral_common.cpp), keyed on every input its
//     search reads: the melt's amounts, its undetermined oxides, the pressure, the tolerance and
//     bracket of the search;
//   - the course of the bisection of the last search (core/library.cpp, TBisectionCourse), taken
//     up by the next search only where the bisection to the new root provably runs the same way
//     (it is proven by the residual at the two ends of its last bracket);
//   - a redox iteration of the forward step (engines/fr_liquidus.cpp), keyed on the melt, the
//     corrections and the pressure it started from, and kept only when nothing was said to the
//     user on the way (what was said is said again);
//   - the sulfide that coexists with a melt (models/models_saturation.cpp), which several sulfur
//     saturation models of one melt ask in turn, keyed on the sulfide model, the melt's amounts,
//     the temperature, the pressure, the sample's name and the iteration accuracy; its model's
//     message is kept with it and given again;
//   - the terms of Ford et al. 1983 (models/models_ol.cpp), keyed on the oxides, the sulfide S and
//     the pressure they were worked out from;
//   - the composition terms of the Fe redox models (chemistry/fo2.cpp, SumFO2Calc), keyed on the
//     oxides with the iron merged, the sulfide S, the model and its constant: a redox iteration
//     that only split the iron anew finds them in place.
// The last two keep no answer apart from the terms they leave in place, and count no hits.
//
// The rules every memo follows, so that a result never depends on whether it was kept:
//   1. The key holds every input the answer depends on and is compared bit for bit (0 and -0, and
//      NaNs, differ), never with a tolerance.
//   2. An answer is kept only when the work that gave it has no effect outside the answer (no line
//      to the user, no state of the run changed), or that effect is part of the kept answer and
//      is replayed with it.
//   3. A memo is switched off with the run state's Memos (false): every question is then worked
//      out. Tests compare the two (tests/models/test_search_cache.cpp).
#pragma once

#include <cstring>
#include <type_traits>

namespace magmarin {

// The four memos, as the run state counts the answers each gave back (TRunState::MemoHits).
enum TMemoKind { memoLiquidus = 0, memoBisectionCourse = 1, memoRedox = 2, memoSulfide = 3, NMemoKinds = 4 };

// Bit-for-bit equality of two values of a trivially copyable type without padding bytes (arrays of
// doubles, a double): what a memo key compares.
template <class T>
bool SameBits(const T& a, const T& b) {
  static_assert(std::is_trivially_copyable_v<T>, "a memo key is compared as raw bytes");
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The last answer of a question and its key. TKey provides bool Same(const TKey&) const: true
// when the two keys are the same inputs, bit for bit (rule 1).
template <class TKey, class TAnswer>
class TMemo {
 public:
  // The kept answer when key is the key it was kept with; nullptr otherwise (or when nothing is
  // kept).
  const TAnswer* Find(const TKey& key) const { return held_ && key.Same(key_) ? &answer_ : nullptr; }
  void Keep(const TKey& key, const TAnswer& answer) {
    key_ = key;
    answer_ = answer;
    held_ = true;
  }
  // The same for the key fill(key) writes in place: a large key is not copied.
  template <class TFill>
  void KeepFilled(TFill&& fill, const TAnswer& answer) {
    fill(key_);
    answer_ = answer;
    held_ = true;
  }
  // For a key taken before the work and an answer written after it, both in place: Open forgets the
  // kept answer and gives the key to fill; Close(fill) fills the answer and keeps it.
  TKey& Open() {
    held_ = false;
    return key_;
  }
  template <class TFill>
  void Close(TFill&& fill) {
    fill(answer_);
    held_ = true;
  }
  // The kept answer when same(key) holds for its key: a caller may compare its inputs with the
  // kept key where they stand, without making a key of them.
  template <class TSame>
  const TAnswer* FindIf(TSame&& same) const {
    return held_ && same(key_) ? &answer_ : nullptr;
  }
  void Forget() { held_ = false; }
  bool Holds() const { return held_; }
  // The key of the kept answer (valid when Holds()): a caller may compare a cheap part of it first.
  const TKey& Key() const { return key_; }

 private:
  TKey key_{};
  TAnswer answer_{};
  bool held_ = false;
};

}  // namespace magmarin
