// A size constraint: minimum and maximum size and a weight. -1 leaves a
// bound open; a default-made minimax sets no bound at all.
#pragma once

struct minimax {
    minimax() = default;
    minimax(float minWidth, float minHeight, float maxWidth, float maxHeight, float w = 1.0f)
        : min_width(minWidth), min_height(minHeight), max_width(maxWidth), max_height(maxHeight),
          weight(w), set(true)
    {
    }

    float min_width = -1;
    float min_height = -1;
    float max_width = -1;
    float max_height = -1;
    float weight = 1.0f;
    bool set = false;
};
