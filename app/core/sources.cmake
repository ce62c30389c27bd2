# Sources of app/core (target OruApp).
