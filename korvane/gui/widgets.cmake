# filled in by the layer's code
