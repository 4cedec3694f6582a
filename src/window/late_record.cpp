/*
 * Builds the Slovene texts for a record whose samples started late: the short figures for a title
 * bar, and the full account in sentences. Both return an empty string when `lateSamples` is zero
 * or less, and callers rely on that emptiness to leave the text out. Counts go through `Whole`,
 * and times through `Decimal` with one digit. LikelyCause turns the answer to the realtime request
 * into one sentence.
 */
#include "late_record.h"

#include <QStringList>

#include "shown_numbers.h"

namespace valomer::window {

namespace {

// `ms` to one decimal, as `Decimal` writes it, followed by " ms".
QString Milliseconds(double ms) { return Decimal(ms, 1) + QStringLiteral(" ms"); }

// What is likely behind the late samples, as scope's LikelyLateCause says it on the error
// stream: where realtime was had, the port or the machine; where it was not, how it failed.
QString LikelyCause(timing::RealtimeOutcome realtime) {
  using timing::RealtimeOutcome;
  // Outcomes that leave the same likely cause share a return. Refused breaks out to the fallback
  // sentence after the switch, which also answers any value the cases do not name.
  switch (realtime) {
    case RealtimeOutcome::NotAsked:
    case RealtimeOutcome::Unknown:
      // No known grant: either the port's line calls were slow or no realtime class was had.
      return QStringLiteral("Klici krmilnih linij vrat so morda prepočasni (pretvornik USB?) ali pa razred "
                            "realnega časa ni bil dodeljen.");
    case RealtimeOutcome::GrantedDirectly:
    case RealtimeOutcome::GrantedByRealtimeKit:
    case RealtimeOutcome::HighClassGranted:
      // The class was granted, so the sentence blames the port's calls or a processor busy with
      // other work.
      return QStringLiteral("Klici krmilnih linij vrat so morda prepočasni (pretvornik USB?) ali pa je procesor "
                            "zasedlo drugo delo.");
    case RealtimeOutcome::RealtimeKitNotRenewed:
      return QStringLiteral("Razred realnega časa je dodelil RealtimeKit, po izstopu iz razreda pa ne znova "
                            "(RealtimeKit je zavrnil ali ga ni bilo; omejuje, kako pogosto sme uporabnik prositi).");
    case RealtimeOutcome::HighPriorityOnly:
      return QStringLiteral("Razred realnega časa je bil zavrnjen, RealtimeKit je dal le visoko prednost.");
    case RealtimeOutcome::NoRealtimeKit:
      return QStringLiteral("Razred realnega časa je bil zavrnjen, RealtimeKita ni na sistemskem vodilu.");
    case RealtimeOutcome::RealtimeKitTimedOut:
      return QStringLiteral("Razred realnega časa je bil zavrnjen, RealtimeKit ni pravočasno odgovoril.");
    case RealtimeOutcome::RealtimeKitRefused:
      return QStringLiteral("Razred realnega časa je bil zavrnjen, tudi od RealtimeKita.");
    case RealtimeOutcome::NoBudget:
      return QStringLiteral("Razred realnega časa ni bil uporabljen: sistemske omejitve mu puščajo premalo časa.");
    case RealtimeOutcome::HighClassRefused:
      return QStringLiteral("Razred visoke prednosti je bil zavrnjen.");
    case RealtimeOutcome::TimeCriticalRefused:
      return QStringLiteral("Razred visoke prednosti je bil dodeljen, nit zajemanja pa ni dobila časovno kritične "
                            "prednosti.");
    case RealtimeOutcome::Refused:
      break;
  }
  return QStringLiteral("Razred realnega časa je bil zavrnjen.");
}

}  // namespace

QString LateTitle(int lateSamples, int count, double worstLateMs, bool adapterMayHaveStalled) {
  // ShowLogTitle tests the result with `isEmpty`, so an empty string here keeps the late figures
  // out of the window title.
  if (lateSamples <= 0) return {};
  // A single `arg` with three strings fills every placeholder in one pass. For 990, 11000 and
  // 143.9 it gives "990/11000 vzorcev pozno, najslabše 143,9 ms".
  QString title = QStringLiteral("%1/%2 vzorcev pozno, najslabše %3")
                      .arg(Whole(lateSamples), Whole(count), Milliseconds(worstLateMs));
  if (adapterMayHaveStalled) title += QStringLiteral(", vmesnik je morda zastal");
  return title;
}

QString LateAccount(int lateSamples, int count, double worstLateMs, std::optional<timing::RealtimeOutcome> realtime,
                    bool adapterMayHaveStalled) {
  if (lateSamples <= 0) return {};
  // The figures sentence always comes first; the list is joined with single spaces.
  QStringList sentences{
      QStringLiteral("Pozno začetih vzorcev (za cel presledek ali več): %1 od %2, najslabše za %3.")
          .arg(Whole(lateSamples), Whole(count), Milliseconds(worstLateMs))};
  // A streamed record had no realtime class to ask for: the adapter's clock kept its time, up
  // to where it stopped.
  if (adapterMayHaveStalled) {
    sentences << QStringLiteral("Vmesnik je morda zastal: njegova ura stoji, kadar se mu medpomnilnik izprazni "
                                "ali napolni (računalnik ni dovolj hitro pošiljal ali bral), zato so vrednosti "
                                "prave, njihovi trenutki pa ne po 0,2 ms.");
  } else if (realtime) {
    sentences << LikelyCause(*realtime);
  }
  // Always last, whatever cause came before it.
  sentences << QStringLiteral("Sled je narisana, kot da bi bil vsak vzorec pravočasen; shranjena meritev (CSV) "
                              "ima pravi začetek vsakega vzorca.");
  return sentences.join(u' ');
}

}  // namespace valomer::window
