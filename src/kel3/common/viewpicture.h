// Saving a view's scene as a picture file, shared by the timeline and the
// genealogical view.
#pragma once

class GScene;
class KelWindowContext;

// Paints the scene and saves it as a picture under a name the user chooses,
// in the format its extension names; another extension is refused.
void saveViewAsPicture(const KelWindowContext& context, GScene& scene);
