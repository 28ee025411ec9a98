#pragma once

// The start-up every placement runs first: ad events on the main thread, then the layer's start with one shared
// completion that only reports it. Loading goes on at once, without waiting for that completion.
void StartAdsLayer();
