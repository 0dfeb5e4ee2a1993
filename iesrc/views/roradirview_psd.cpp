// The layer operations the I/O component's PSD loads and saves reach through the view link.
#include "iesrc/views/roradirview.h"

void TRoradIrView::RemoveAllLayersLink() { RemoveAllLayers(); }

TIELayer* TRoradIrView::AddLayerLink() { return GetLayer(AddLayer()); }

void TRoradIrView::RenderLayersToLink(TIEBitmap* bitmap) { RenderLayersTo(bitmap); }
